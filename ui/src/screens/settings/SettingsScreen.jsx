import { Button, NativeSelect, Text, TextInput, Title } from '@mantine/core';
import { IconDeviceFloppy, IconKey } from '@tabler/icons-react';
import { PageAlerts } from '../shared/PageParts.jsx';
import { useSettings } from './SettingsScreen.state.js';

const TEXT_FIELDS = [
  { key: 'branch_name', label: 'Şube Adı', placeholder: 'Şube adı giriniz' },
  { key: 'branch_connection_code', label: 'Şube Bağlantı Kodu', placeholder: 'Şube bağlantı kodu giriniz' },
  { key: 'app_name', label: 'Uygulama Adı', placeholder: 'Uygulama adı giriniz' },
  { key: 'app_connection_code', label: 'Uygulama Bağlantı Kodu', placeholder: 'Uygulama bağlantı kodu giriniz' },
];

const RESTART_CHOICES = [
  { value: '0', label: 'Pasif' },
  { value: '1', label: 'Aktif' },
];

// A field with its "Üret" button. The secret is typed into a masked field and never shown.
function GeneratedField({ label, placeholder, masked, value, held, onChange, onGenerate }) {
  return (
    <div className="generated-field">
      <TextInput
        label={label}
        placeholder={placeholder}
        type={masked ? 'password' : 'text'}
        autoComplete="off"
        spellCheck={false}
        value={value}
        readOnly={held}
        onChange={(event) => onChange(event.currentTarget.value)}
      />
      <Button variant="default" leftSection={<IconKey size={14} />} disabled={held} onClick={onGenerate} aria-label={`${label} Üret`}>
        Üret
      </Button>
    </div>
  );
}

// Branch, application and device identity, and the daily restart. While a save runs the form is
// held: its answer becomes the form.
export function SettingsScreen() {
  const { state, edit, save, generate, clearError, clearWarning, clearSuccess } = useSettings();
  if (state.loading) {
    return (
      <div className="page-screen settings-screen">
        <Text>Yükleniyor...</Text>
      </div>
    );
  }
  const { form, saving: held } = state;
  return (
    <div className="page-screen settings-screen">
      <header className="page-header">
        <div className="page-heading">
          <Title order={2} className="page-title">
            Genel Ayarlar
          </Title>
          <Text className="page-subtitle">Şube, uygulama ve cihaz bağlantı bilgileri</Text>
        </div>
        <Button leftSection={<IconDeviceFloppy size={16} />} disabled={state.saving} onClick={save}>
          {state.saving ? 'Kaydediliyor...' : 'Kaydet'}
        </Button>
      </header>
      <PageAlerts
        titled
        error={state.error}
        warning={state.warning}
        success={state.success}
        onCloseError={clearError}
        onCloseWarning={clearWarning}
        onCloseSuccess={clearSuccess}
      />
      <div className="page-card settings-grid">
        {TEXT_FIELDS.map((field) => (
          <TextInput
            key={field.key}
            label={field.label}
            placeholder={field.placeholder}
            value={form[field.key]}
            readOnly={held}
            onChange={(event) => edit(field.key, event.currentTarget.value)}
          />
        ))}
        {!state.identityLocked && (
          <>
            <GeneratedField
              label="Device UID"
              placeholder="Device UID giriniz"
              value={form.device_uid}
              held={held}
              onChange={(value) => edit('device_uid', value)}
              onGenerate={() => generate('uid')}
            />
            <GeneratedField
              label="Device Secret"
              placeholder="Device Secret giriniz"
              masked
              value={form.device_secret}
              held={held}
              onChange={(value) => edit('device_secret', value)}
              onGenerate={() => generate('secret')}
            />
          </>
        )}
        <NativeSelect
          label="Cihaz Restart Durumu"
          description="Aktif seçilirse belirlenen saat ve dakikada Raspberry Pi cihaz yeniden başlatılır."
          data={RESTART_CHOICES}
          value={String(form.restart_status)}
          disabled={held}
          onChange={(event) => edit('restart_status', Number(event.currentTarget.value))}
        />
        <TextInput
          type="time"
          label="Cihaz Restart Saati"
          description="Belirlediğiniz saat ve dakikada Raspberry Pi cihaz restart yapılacak. Örnek: 03:30."
          value={form.restart_time}
          readOnly={held}
          onChange={(event) => edit('restart_time', event.currentTarget.value)}
        />
      </div>
    </div>
  );
}
