#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qvpsync {

enum class TAliasDBType { adtIB, adtORACLE };
enum class TAliasLocType { altLocal, altGlobal, altNetwork };

// One alias of a database.
struct TExtAlias {
  QString AliasName;
  QString Path;
  int Port = 8090;
  bool IBEventsEnabled = true;
  TAliasLocType AliasLocType = TAliasLocType::altLocal;
  // The name shown to people: the alias, with " (global)", " (local)" or " (network)" when the
  // name occurs more than once.
  QString DisplayName;
};

// Where the alias files live. Local: searched in $QVPSYNC_CONFIG_DIR, then in
// $XDG_CONFIG_HOME/KORDO (default ~/.config/KORDO); the first folder that holds the file is used,
// and a new file goes to the first folder. Global: /etc/kordo. Network: the folder named by
// NETWORKPATH in section "ALIASES OTHER SETTINGS" of the local file (none when empty).
struct TAliasFileLocations {
  QString LocalDir;
  QString GlobalDir;
  // Searched after LocalDir when LocalDir lacks the file; empty: none.
  QString UserDir;
  static TAliasFileLocations Default();
};

// "KORDOALIAS.INI" or "KORDOORACLEALIAS.INI".
QString AliasFileName(TAliasDBType type);

// A small INI file as the alias files use it: sections and keys compared case-insensitively,
// values kept as written (backslashes are plain characters).
class TIniFile {
public:
  explicit TIniFile(QString fileName);
  // Missing file: empty.
  void Load();
  // Creates the folder when missing. Throws EInOutError.
  void Save() const;

  QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
  int ReadInteger(const QString& section, const QString& key, int def) const;
  bool ReadBool(const QString& section, const QString& key, bool def) const;
  void WriteString(const QString& section, const QString& key, const QString& value);
  void DeleteKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);
  bool SectionExists(const QString& section) const;
  QStringList SectionKeys(const QString& section) const;
  const QString& FileName() const { return FFileName; }

private:
  struct TSection {
    QString Name;
    std::vector<std::pair<QString, QString>> Values;
  };
  TSection* Find(const QString& section);
  const TSection* Find(const QString& section) const;

  QString FFileName;
  std::vector<TSection> FSections;
};

// The aliases of one database type from the global, local and network files, sorted by name.
// Nothing is imported from elsewhere: the files are the only source.
class TExtAliasList {
public:
  explicit TExtAliasList(TAliasDBType type,
                         TAliasFileLocations locations = TAliasFileLocations::Default());

  // Reads the global, local and network files in that order.
  void Refresh();
  const std::vector<TExtAlias>& Items() const { return FItems; }
  // Case-insensitive; where a name occurs in several files the local one wins, then the global,
  // then the network one.
  std::optional<TExtAlias> Find(const QString& aliasName) const;

  QString LocalFileName() const;
  QString GlobalFileName() const;
  // Empty when the local file names no network folder.
  QString NetworkFileName() const;

  // Adds or replaces an alias in the file of its AliasLocType.
  void AddAlias(const TExtAlias& alias);
  void ModifyAlias(const QString& oldName, const TExtAlias& alias);
  void DeleteAlias(const QString& aliasName, TAliasLocType location);

private:
  QString FileFor(TAliasLocType location) const;
  void ReadFile(const QString& fileName, TAliasLocType location);

  TAliasDBType FType;
  TAliasFileLocations FLocations;
  std::vector<TExtAlias> FItems;
};

}  // namespace qvpsync
