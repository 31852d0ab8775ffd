/*
 * Reads and writes the alias INI files and merges them into one sorted alias list. TIniFile keeps
 * each file as an ordered list of sections, each holding key/value pairs in file order. It loads
 * 8-bit text and saves through QSaveFile with CRLF line ends. TExtAliasList works out the global,
 * local and network file paths; the network path is read from the local file. It collects the keys
 * of each file's alias section, plus each alias's own section for Port and IBEventsEnabled. Every
 * add, modify or delete loads the target file fresh, edits it, saves it and then calls Refresh, so
 * Items() follows the files on disk.
 */
#include "Databases/AliasReg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "base/Exception.h"
#include "platform/Win1252.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Alias names are the keys of this section; each alias's settings live in a further section named
// after the alias itself.
const QString AliasesSection = u"ALIASES"_s;
const QString OtherSettingsSection = u"ALIASES OTHER SETTINGS"_s;

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// With the config-dir variable set, that folder is searched first and the per-user folder stays
// reachable as UserDir; otherwise the per-user folder is LocalDir and UserDir stays empty. The
// per-user folder sits under $XDG_CONFIG_HOME, or under ~/.config when that variable is unset or
// empty.
TAliasFileLocations TAliasFileLocations::Default() {
  TAliasFileLocations locations;
  QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (xdg.isEmpty())
    xdg = QDir::homePath() + u"/.config"_s;
  const QString userDir = xdg + u"/KORDO"_s;
  const QString configDir = qEnvironmentVariable("QVPSYNC_CONFIG_DIR");
  if (!configDir.isEmpty()) {
    // The variable comes first, but does not hide the user's own files.
    locations.LocalDir = configDir;
    locations.UserDir = userDir;
  } else {
    locations.LocalDir = userDir;
  }
  locations.GlobalDir = u"/etc/kordo"_s;
  return locations;
}

QString AliasFileName(TAliasDBType type) {
  return type == TAliasDBType::adtIB ? u"KORDOALIAS.INI"_s : u"KORDOORACLEALIAS.INI"_s;
}

// ---- TIniFile ----------------------------------------------------------------------------------

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

void TIniFile::Load() {
  // Clearing first lets a second Load replace the contents rather than append to them; a missing
  // or unreadable file leaves the object empty.
  FSections.clear();
  QFile file(FFileName);
  if (!file.open(QIODevice::ReadOnly))
    return;
  TSection* current = nullptr;
  // Alias files are 8-bit text.
  const QString text = Win1252ToString(file.readAll());
  for (QString line : text.split(u'\n')) {
    // Trimming also strips the '\r' of CRLF lines, since the text is split on '\n' only.
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(u';'))
      continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      // A repeated header, matched case-insensitively, continues the first section of that name
      // instead of starting a new one.
      current = Find(name);
      if (!current) {
        FSections.push_back({name, {}});
        current = &FSections.back();
      }
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // Pairs before any header and lines without '=' are dropped. The split is at the first '=', so
    // "a=b=c" gives key "a" and value "b=c"; repeated keys are all kept.
    if (!current || equals < 0)
      continue;
    current->Values.emplace_back(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
  }
}

void TIniFile::Save() const {
  const QFileInfo info(FFileName);
  if (!QDir().mkpath(info.absolutePath()))
    throw EInOutError(u"Cannot create folder %1"_s.arg(info.absolutePath()));
  // Sections and keys are written in their stored order, with a blank line after each section;
  // comment lines skipped by Load are not written back.
  QString text;
  for (const TSection& section : FSections) {
    text += u'[' + section.Name + u"]\r\n"_s;
    for (const auto& [key, value] : section.Values)
      text += key + u'=' + value + u"\r\n"_s;
    text += u"\r\n"_s;
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves the old file as it was.
  QSaveFile file(FFileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(StringToWin1252(text)) < 0 || !file.commit())
    throw EInOutError(u"Cannot write %1: %2"_s.arg(FFileName, file.errorString()));
}

TIniFile::TSection* TIniFile::Find(const QString& section) {
  for (TSection& s : FSections)
    if (SameName(s.Name, section))
      return &s;
  return nullptr;
}

const TIniFile::TSection* TIniFile::Find(const QString& section) const {
  // Reuses the non-const lookup; the search itself changes nothing.
  return const_cast<TIniFile*>(this)->Find(section);
}

// When a key occurs more than once, the first match wins.
QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  if (const TSection* s = Find(section))
    for (const auto& [k, v] : s->Values)
      if (SameName(k, key))
        return v;
  return def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  bool ok = false;
  const int value = ReadString(section, key).toInt(&ok);
  // A missing, empty or non-numeric value gives def; "12" gives 12.
  return ok ? value : def;
}

// Any integer counts, nonzero as true: "0" gives false and "2" gives true. "True" and "FALSE" are
// matched case-insensitively, and any other text such as "yes" gives def.
bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  const QString value = ReadString(section, key).trimmed();
  if (value.isEmpty())
    return def;
  bool ok = false;
  const int number = value.toInt(&ok);
  if (ok)
    return number != 0;
  if (SameName(value, u"true"_s))
    return true;
  if (SameName(value, u"false"_s))
    return false;
  return def;
}

// A missing section is appended at the end. A key that already exists keeps its stored spelling
// and gets the new value; otherwise the pair is appended.
void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  TSection* s = Find(section);
  if (!s) {
    FSections.push_back({section, {}});
    s = &FSections.back();
  }
  for (auto& [k, v] : s->Values) {
    if (SameName(k, key)) {
      v = value;
      return;
    }
  }
  s->Values.emplace_back(key, value);
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  if (TSection* s = Find(section))
    std::erase_if(s->Values, [&](const auto& kv) { return SameName(kv.first, key); });
}

void TIniFile::EraseSection(const QString& section) {
  std::erase_if(FSections, [&](const TSection& s) { return SameName(s.Name, section); });
}

bool TIniFile::SectionExists(const QString& section) const {
  return Find(section) != nullptr;
}

QStringList TIniFile::SectionKeys(const QString& section) const {
  QStringList keys;
  if (const TSection* s = Find(section))
    for (const auto& kv : s->Values)
      keys.append(kv.first);
  return keys;
}

// ---- TExtAliasList -----------------------------------------------------------------------------

TExtAliasList::TExtAliasList(TAliasDBType type, TAliasFileLocations locations)
    : FType(type), FLocations(std::move(locations)) {}

// The LocalDir path is used when UserDir is empty or the file exists there. Otherwise the UserDir
// copy is used if it exists; failing both, the LocalDir path is returned, so a new file is created
// there.
QString TExtAliasList::LocalFileName() const {
  const QString first = FLocations.LocalDir + u'/' + AliasFileName(FType);
  if (FLocations.UserDir.isEmpty() || QFileInfo::exists(first))
    return first;
  const QString second = FLocations.UserDir + u'/' + AliasFileName(FType);
  return QFileInfo::exists(second) ? second : first;
}

QString TExtAliasList::GlobalFileName() const {
  return FLocations.GlobalDir + u'/' + AliasFileName(FType);
}

QString TExtAliasList::NetworkFileName() const {
  TIniFile local(LocalFileName());
  local.Load();
  QString folder = local.ReadString(OtherSettingsSection, u"NETWORKPATH"_s).trimmed();
  if (folder.isEmpty())
    return QString();
  // A folder already ending in a backslash or slash is kept as written; only a bare folder gets
  // '/' added.
  if (!folder.endsWith(u'\\') && !folder.endsWith(u'/'))
    folder += u'/';
  return folder + AliasFileName(FType);
}

QString TExtAliasList::FileFor(TAliasLocType location) const {
  switch (location) {
    case TAliasLocType::altGlobal:
      return GlobalFileName();
    case TAliasLocType::altNetwork:
      return NetworkFileName();
    case TAliasLocType::altLocal:
    // Any value outside the listed ones is treated as local.
    default:
      return LocalFileName();
  }
}

void TExtAliasList::ReadFile(const QString& fileName, TAliasLocType location) {
  // An empty name, as from NetworkFileName with no folder set, adds nothing; a missing file loads
  // empty and also adds nothing.
  if (fileName.isEmpty())
    return;
  TIniFile ini(fileName);
  ini.Load();
  for (const QString& name : ini.SectionKeys(AliasesSection)) {
    TExtAlias alias;
    alias.AliasName = name;
    alias.Path = ini.ReadString(AliasesSection, name);
    // An alias with no section of its own gets port 8090 and events enabled.
    alias.Port = ini.ReadInteger(name, u"Port"_s, 8090);
    alias.IBEventsEnabled = ini.ReadBool(name, u"IBEventsEnabled"_s, true);
    alias.AliasLocType = location;
    FItems.push_back(alias);
  }
}

void TExtAliasList::Refresh() {
  FItems.clear();
  ReadFile(GlobalFileName(), TAliasLocType::altGlobal);
  ReadFile(LocalFileName(), TAliasLocType::altLocal);
  ReadFile(NetworkFileName(), TAliasLocType::altNetwork);
  // The stable sort keeps the read order global, local, network among equal names, so duplicates
  // are listed in that order.
  std::stable_sort(FItems.begin(), FItems.end(), [](const TExtAlias& a, const TExtAlias& b) {
    return a.AliasName.compare(b.AliasName, Qt::CaseInsensitive) < 0;
  });
  for (TExtAlias& alias : FItems) {
    // The count includes the alias itself, so a count above 1 means another file holds the same
    // name.
    const auto count = std::count_if(FItems.begin(), FItems.end(), [&](const TExtAlias& other) {
      return SameName(other.AliasName, alias.AliasName);
    });
    alias.DisplayName = alias.AliasName;
    if (count > 1) {
      switch (alias.AliasLocType) {
        case TAliasLocType::altGlobal:
          alias.DisplayName += u" (global)"_s;
          break;
        case TAliasLocType::altLocal:
          alias.DisplayName += u" (local)"_s;
          break;
        case TAliasLocType::altNetwork:
          alias.DisplayName += u" (network)"_s;
          break;
      }
    }
  }
}

std::optional<TExtAlias> TExtAliasList::Find(const QString& aliasName) const {
  const QString wanted = aliasName.trimmed();
  // The order of locations is fixed here, independent of the sorted order of FItems, so the local
  // entry is found before the global and network ones.
  for (TAliasLocType location :
       {TAliasLocType::altLocal, TAliasLocType::altGlobal, TAliasLocType::altNetwork})
    for (const TExtAlias& alias : FItems)
      if (alias.AliasLocType == location && SameName(alias.AliasName, wanted))
        return alias;
  return std::nullopt;
}

void TExtAliasList::AddAlias(const TExtAlias& alias) {
  const QString fileName = FileFor(alias.AliasLocType);
  // This happens for the network location when the local file names no folder.
  if (fileName.isEmpty())
    throw Exception(u"No alias file for this location"_s);
  TIniFile ini(fileName);
  ini.Load();
  ini.WriteString(AliasesSection, alias.AliasName, alias.Path);
  ini.WriteString(alias.AliasName, u"Port"_s, QString::number(alias.Port));
  ini.WriteString(alias.AliasName, u"IBEventsEnabled"_s, alias.IBEventsEnabled ? u"1"_s : u"0"_s);
  ini.Save();
  Refresh();
}

void TExtAliasList::ModifyAlias(const QString& oldName, const TExtAlias& alias) {
  // Only the file of the new alias's location is touched, so an old entry under another location
  // stays.
  DeleteAlias(oldName, alias.AliasLocType);
  AddAlias(alias);
}

void TExtAliasList::DeleteAlias(const QString& aliasName, TAliasLocType location) {
  const QString fileName = FileFor(location);
  if (fileName.isEmpty())
    return;
  TIniFile ini(fileName);
  ini.Load();
  ini.DeleteKey(AliasesSection, aliasName);
  ini.DeleteKey(aliasName, u"Port"_s);
  ini.DeleteKey(aliasName, u"IBEventsEnabled"_s);
  // The alias's section is erased only when no other keys remain in it, so unrelated keys there
  // survive.
  if (ini.SectionKeys(aliasName).isEmpty())
    ini.EraseSection(aliasName);
  ini.Save();
  Refresh();
}

}  // namespace qvpsync
