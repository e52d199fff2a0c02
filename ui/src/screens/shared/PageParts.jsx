import { Alert, Button, Group, Modal, Text } from '@mantine/core';
import { IconAlertCircle, IconCircleCheck } from '@tabler/icons-react';

// The red and the green alert of a page screen. With titles they can be closed; without, they
// stay until the screen clears them.
export function PageAlerts({ error, success, titled = false, onCloseError, onCloseSuccess }) {
  return (
    <>
      {error && (
        <Alert
          className="page-alert"
          color="red"
          variant="light"
          icon={<IconAlertCircle size={18} />}
          title={titled ? 'Hata' : undefined}
          withCloseButton={Boolean(onCloseError)}
          closeButtonLabel="Kapat"
          onClose={onCloseError}
          data-testid="error-alert"
        >
          {error}
        </Alert>
      )}
      {success && (
        <Alert
          className="page-alert"
          color="green"
          variant="light"
          icon={<IconCircleCheck size={18} />}
          title={titled ? 'Başarılı' : undefined}
          withCloseButton={Boolean(onCloseSuccess)}
          closeButtonLabel="Kapat"
          onClose={onCloseSuccess}
          data-testid="success-alert"
        >
          {success}
        </Alert>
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
