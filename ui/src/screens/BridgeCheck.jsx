import { Badge, Stack, Text, Title } from '@mantine/core';
import { useLocation } from 'react-router';
import { hasBridge } from '../bridge.js';

// Until the screens arrive: shows which route the window opened and whether the bridge is there.
export function BridgeCheck() {
  const location = useLocation();
  const ready = hasBridge();
  return (
    <Stack className="bridge-check" p="md" gap="xs">
      <Title order={3}>Velmar Player</Title>
      <Text data-testid="route">{location.pathname}</Text>
      <Badge data-testid="bridge" color={ready ? 'green' : 'red'}>
        {ready ? 'bridge ready' : 'bridge missing'}
      </Badge>
    </Stack>
  );
}
