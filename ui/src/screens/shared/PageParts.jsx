import { Alert, Button, Group, Modal, Text } from '@mantine/core';
import { IconAlertCircle, IconAlertTriangle, IconCircleCheck } from '@tabler/icons-react';

// One alert of a page screen; it has a close button when it is given an onClose.
function PageAlert({ kind, color, icon, title, text, onClose }) {
  return (
    <Alert
      className="page-alert"
      color={color}
      variant="light"
      icon={icon}
      title={title}
      withCloseButton={Boolean(onClose)}
      closeButtonLabel="Kapat"
      onClose={onClose}
      data-testid={`${kind}-alert`}
    >
      {text}
    </Alert>
  );
}

// The three alerts of a page screen, in the order they stand.
const ALERT_KINDS = [
  { kind: 'error', color: 'red', Icon: IconAlertCircle, title: 'Hata' },
  { kind: 'warning', color: 'yellow', Icon: IconAlertTriangle, title: 'Uyarı' },
  { kind: 'success', color: 'green', Icon: IconCircleCheck, title: 'Başarılı' },
];

// The red, the yellow and the green alert of a page screen. With titles they can be closed;
// without, they stay until the screen clears them. The yellow one says that something was done
// only in part.
export function PageAlerts({ error, warning, success, titled = false, onCloseError, onCloseWarning, onCloseSuccess }) {
  const shown = {
    error: { text: error, onClose: onCloseError },
    warning: { text: warning, onClose: onCloseWarning },
    success: { text: success, onClose: onCloseSuccess },
  };
  return (
    <>
      {ALERT_KINDS.map(
        ({ kind, color, Icon, title }) =>
          shown[kind].text && (
            <PageAlert
              key={kind}
              kind={kind}
              color={color}
              icon={<Icon size={18} />}
              title={titled ? title : undefined}
              text={shown[kind].text}
              onClose={shown[kind].onClose}
            />
          ),
      )}
    </>
  );
}

// A yes/no confirmation; "Hayır" is held while the action runs.
export function ConfirmDialog({ opened, title, text, confirmColor = 'red', busy, onClose, onConfirm }) {
  return (
    <Modal
      opened={opened}
      onClose={busy ? () => {} : onClose}
      title={title}
      centered
      size="md"
      transitionProps={{ duration: 0 }}
    >
      <Text size="sm">{text}</Text>
      <Group justify="flex-end" mt="lg">
        <Button variant="default" onClick={onClose} disabled={busy}>
          Hayır
        </Button>
        <Button color={confirmColor} onClick={onConfirm} loading={busy}>
          Evet
        </Button>
      </Group>
    </Modal>
  );
}
