import { Button, NativeSelect, NumberInput, Text, TextInput, Title, UnstyledButton } from '@mantine/core';
import { IconPlus, IconTrash } from '@tabler/icons-react';
import {
  WEEKDAYS,
  appendFormula,
  applyMondayToAll,
  newAdvertisement,
  newAnnouncement,
  normalizeAdvertisement,
  normalizeAnnouncement,
} from './PlayerSettingScreen.rules.js';

function TabTitle({ title, hint }) {
  return (
    <div className="tab-title">
      <Title order={4}>{title}</Title>
      <Text size="sm" c="dimmed">
        {hint}
      </Text>
    </div>
  );
}

// A switch drawn as a button that reads its state.
export function ActiveSwitch({ value, onChange, label }) {
  return (
    <Button
      className="active-switch"
      size="xs"
      variant={value ? 'filled' : 'default'}
      color={value ? 'green' : 'gray'}
      aria-pressed={value}
      aria-label={label}
      onClick={() => onChange(!value)}
    >
      {value ? 'Aktif' : 'Pasif'}
    </Button>
  );
}

function RuleLine({ label, children }) {
  return (
    <div className="rule-line">
      <Text className="rule-label" size="sm">
        {label}
      </Text>
      <div className="rule-field">{children}</div>
    </div>
  );
}

function PathField({ label, value, onPick, onShow }) {
  return (
    <div className="path-field">
      <TextInput aria-label={label} value={value} readOnly title={value} />
      <Button variant="default" onClick={onPick}>
        Seç
      </Button>
      <Button variant="default" onClick={onShow}>
        Göster
      </Button>
    </div>
  );
}

// A weekday's time field, labelled inside the field so that the whole week fits the window.
function TimeField({ label, day, value, onChange }) {
  return (
    <TextInput
      type="time"
      aria-label={`${day} ${label}`}
      leftSection={<span className="time-field-label">{label}</span>}
      leftSectionWidth={78}
      leftSectionPointerEvents="none"
      value={value}
      onChange={onChange}
    />
  );
}

export function ScheduleTab({ form, edit }) {
  const setTime = (key) => (event) => {
    const value = event.currentTarget.value;
    edit((current) => ({ ...current, [key]: value }));
  };
  return (
    <div className="tab-body">
      <TabTitle
        title="Günlük Açılış / Kapanış Saatleri"
        hint="00:00 - 00:00 seçilirse o gün kısıtlama yoktur, player bütün gün açık kabul edilir."
      />
      <div>
        <Button variant="light" onClick={() => edit(applyMondayToAll, true)}>
          Pazartesiyi Tüm Günlere Uygula
        </Button>
      </div>
      <div className="weekday-lines">
        {WEEKDAYS.map((day) => (
          <div className="weekday-line" key={day.open}>
            <Text className="weekday-label" fw={600}>
              {day.label}
            </Text>
            <div className="weekday-times">
              <TimeField label="Açılış" day={day.label} value={form[day.open]} onChange={setTime(day.open)} />
              <TimeField label="Kapanış" day={day.label} value={form[day.close]} onChange={setTime(day.close)} />
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}

// Changes of one rule go through its normaliser at once, so the fields show what is sent.
const ruleEditor = (edit, listKey, normalize) => (index, patch) =>
  edit((form) => ({
    ...form,
    [listKey]: form[listKey].map((rule, at) => (at === index ? normalize({ ...rule, ...patch }) : rule)),
  }));

const ruleRemover = (edit, listKey) => (index) =>
  edit((form) => ({ ...form, [listKey]: form[listKey].filter((_, at) => at !== index) }));

// The frame that the advertisement and announcement lists share: the list's switch, an add
// button and one card a rule, with its own fields and counter line.
function RuleListTab({ form, edit, listKey, activeKey, normalize, newRule, title, hint, switchLabel, addLabel, emptyText, ruleName, counter, fields }) {
  const change = ruleEditor(edit, listKey, normalize);
  const remove = ruleRemover(edit, listKey);
  const rules = form[listKey];
  return (
    <div className="tab-body">
      <TabTitle title={title} hint={hint} />
      <div className="tab-toolbar">
        <ActiveSwitch
          label={switchLabel}
          value={form[activeKey]}
          onChange={(value) => edit((current) => ({ ...current, [activeKey]: value }))}
        />
        <Button
          variant="light"
          leftSection={<IconPlus size={16} />}
          onClick={() => edit((current) => ({ ...current, [listKey]: [...current[listKey], newRule()] }))}
        >
          {addLabel}
        </Button>
      </div>
      {rules.length === 0 ? (
        <Text c="dimmed">{emptyText}</Text>
      ) : (
        rules.map((rule, index) => (
          <section className="rule-card" key={`${rule.id}-${index}`} aria-label={`${ruleName} #${index + 1}`}>
            <div className="rule-card-head">
              <Text fw={700}>
                {ruleName} #{index + 1}
              </Text>
              <Button color="red" variant="subtle" size="xs" leftSection={<IconTrash size={14} />} onClick={() => remove(index)}>
                Bu Alanı Sil
              </Button>
            </div>
            <RuleLine label="Durum">
              <ActiveSwitch label="Durum" value={rule.active} onChange={(active) => change(index, { active })} />
            </RuleLine>
            {fields(rule, index, change)}
            <Text size="sm" c="dimmed" className="rule-counter">
              {counter(rule)}
            </Text>
          </section>
        ))
      )}
    </div>
  );
}

export function AdvertisementTab({ form, edit, onPickFolder, onShowFolder }) {
  return (
    <RuleListTab
      form={form}
      edit={edit}
      listKey="advertisiment"
      activeKey="advertisiment_active"
      normalize={normalizeAdvertisement}
      newRule={newAdvertisement}
      title="Reklamlar"
      hint="Aktifse normal parçalar bittikçe sayaç artar. Limit dolunca seçili klasörden reklamlar sırayla çalar."
      switchLabel="Reklamlar"
      addLabel="Reklam Alanı Ekle"
      emptyText="Henüz reklam alanı yok."
      ruleName="Reklam Alanı"
      counter={(rule) => `Sayaç: ${rule.song_counter} şarkı / ${rule.ad_counter} reklam çaldı`}
      fields={(rule, index, change) => (
        <>
          <RuleLine label="Başlangıç">
            <TextInput type="time" aria-label="Başlangıç" value={rule.start_time} onChange={(e) => change(index, { start_time: e.currentTarget.value })} />
          </RuleLine>
          <RuleLine label="Bitiş">
            <TextInput type="time" aria-label="Bitiş" value={rule.end_time} onChange={(e) => change(index, { end_time: e.currentTarget.value })} />
          </RuleLine>
          <RuleLine label="Klasör">
            <PathField label="Klasör" value={rule.folder_path} onPick={() => onPickFolder(index)} onShow={() => onShowFolder(rule.folder_path)} />
          </RuleLine>
          <RuleLine label="Parça / Reklam">
            <div className="count-line">
              <NumberInput
                aria-label="Şarkı sayısı"
                min={1}
                allowDecimal={false}
                allowNegative={false}
                value={rule.every_song_count}
                onChange={(value) => change(index, { every_song_count: value })}
              />
              <Text size="sm">şarkıdan sonra</Text>
              <NumberInput
                aria-label="Reklam sayısı"
                min={1}
                allowDecimal={false}
                allowNegative={false}
                value={rule.play_ad_count}
                onChange={(value) => change(index, { play_ad_count: value })}
              />
              <Text size="sm">reklam oynatılsın</Text>
            </div>
          </RuleLine>
        </>
      )}
    />
  );
}

const TYPE_CHOICES = [
  { value: 'single', label: 'Anons' },
  { value: 'repeat', label: 'Tekrarlı Anons' },
];
const PLAY_MODE_CHOICES = [
  { value: 'after_track', label: 'Müzik Bitince Çalsın' },
  { value: 'immediate', label: 'Hemen Çalsın' },
];

export function AnnouncementTab({ form, edit, onPickFile, onShowFile }) {
  return (
    <RuleListTab
      form={form}
      edit={edit}
      listKey="announcements"
      activeKey="announcement_active"
      normalize={normalizeAnnouncement}
      newRule={newAnnouncement}
      title="Anonslar"
      hint="Anons zamanı geldiğinde aktif player üzerinde sıraya alınır. Hemen çal seçilirse aktif parça kesilir."
      switchLabel="Anonslar"
      addLabel="Anons Alanı Ekle"
      emptyText="Henüz anons alanı yok."
      ruleName="Anons Alanı"
      counter={(rule) => `Çalma sayısı: ${rule.fired_count}`}
      fields={(rule, index, change) => (
        <>
          <RuleLine label="Anons Tipi">
            <NativeSelect
              aria-label="Anons Tipi"
              data={TYPE_CHOICES}
              value={rule.announcement_type}
              onChange={(e) => change(index, { announcement_type: e.currentTarget.value })}
            />
          </RuleLine>
          <RuleLine label="Çalma Şekli">
            <NativeSelect
              aria-label="Çalma Şekli"
              data={PLAY_MODE_CHOICES}
              value={rule.play_mode}
              onChange={(e) => change(index, { play_mode: e.currentTarget.value })}
            />
          </RuleLine>
          <RuleLine label="Anons Dosyası">
            <PathField label="Anons Dosyası" value={rule.file_path} onPick={() => onPickFile(index)} onShow={() => onShowFile(rule.file_path)} />
          </RuleLine>
          {rule.announcement_type === 'single' ? (
            <RuleLine label="Anons Saati">
              <TextInput type="time" step={1} aria-label="Anons Saati" value={rule.exact_time} onChange={(e) => change(index, { exact_time: e.currentTarget.value })} />
            </RuleLine>
          ) : (
            <>
              <RuleLine label="Başlangıç Saati">
                <NumberInput
                  aria-label="Başlangıç Saati"
                  min={0}
                  max={23}
                  allowDecimal={false}
                  allowNegative={false}
                  clampBehavior="none"
                  value={rule.repeat_start_hour}
                  onChange={(value) => change(index, { repeat_start_hour: value })}
                />
              </RuleLine>
              <RuleLine label="Bitiş Saati">
                <TextInput type="time" step={1} aria-label="Bitiş Saati" value={rule.repeat_end_time} onChange={(e) => change(index, { repeat_end_time: e.currentTarget.value })} />
              </RuleLine>
            </>
          )}
        </>
      )}
    />
  );
}

const MODE_CHOICES = [
  { value: '0', label: '0 - Dizin içerisinden çalma' },
  { value: '1', label: '1 - Shoutcast / Radyo çalma' },
];

export function PlayerTab({ form, directories, edit }) {
  const setText = (key) => (event) => {
    const value = event.currentTarget.value;
    edit((current) => ({ ...current, [key]: value }));
  };
  return (
    <div className="tab-body">
      <NativeSelect
        label="Player Modu"
        description="0 seçilirse player, dizin formüllerine göre diskten müzik çalar. 1 seçilirse shoutcast adı ve linki üzerinden radyo yayını çalar."
        data={MODE_CHOICES}
        value={String(form.player_mode)}
        onChange={(event) => {
          const mode = Number(event.currentTarget.value);
          edit((current) => ({ ...current, player_mode: mode }));
        }}
      />
      <div className="player-tab-grid">
        <div className="formula-panel">
          <Text fw={600} size="sm">
            Dizin Formülleri
          </Text>
          <div className="formula-list">
            {directories.length === 0 ? (
              <Text size="sm" c="dimmed">
                Kayıtlı dizin formülü yok.
              </Text>
            ) : (
              directories.map((directory, index) => (
                <UnstyledButton
                  key={`${directory.formula}-${index}`}
                  className="formula-entry"
                  title={directory.path}
                  onDoubleClick={() =>
                    edit((current) => ({ ...current, player_formules: appendFormula(current.player_formules, directory.formula) }), true)
                  }
                >
                  <span className="formula-label">{directory.formula}</span>
                  <span className="formula-path">{directory.path}</span>
                </UnstyledButton>
              ))
            )}
          </div>
          <Text size="xs" c="dimmed">
            Formüle çift tıklayınca sağdaki inputun sonuna eklenir.
          </Text>
        </div>
        <div className="player-fields">
          <TextInput label="Player Formülleri" placeholder="Örn: A,C,A,B,B,B" value={form.player_formules} onChange={setText('player_formules')} />
          <TextInput label="Shoutcast Adı" placeholder="Örn: Radyo Zelvora" value={form.shoutcast_name} onChange={setText('shoutcast_name')} />
          <TextInput label="Shoutcast Linki" placeholder="https://..." value={form.shoutcast_link} onChange={setText('shoutcast_link')} />
        </div>
      </div>
    </div>
  );
}
