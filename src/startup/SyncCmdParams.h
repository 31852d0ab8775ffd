#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qvpsync {

// One key of a command line: an upper-case name and a value that keeps its case (may be empty).
// The forms are KEY, KEY:value and KEY:"value with blanks"; a leading '-' is allowed and
// dropped, so "-debug" is the key DEBUG.
class TSyncCmdParam {
public:
  TSyncCmdParam(QString paramName, QString paramValue);

  // Reads one token of a command line stored as text (a scheduled task, a builder's output):
  // the value ends at a blank or is the text between the first pair of double quotes.
  static TSyncCmdParam FromToken(const QString& token);
  // Reads one argument that the shell has already split and unquoted: the value is the whole
  // text after the first colon, trimmed, with one pair of enclosing double quotes removed.
  static TSyncCmdParam FromArgument(const QString& argument);

  const QString& ParamName() const noexcept { return FParamName; }
  const QString& ParamValue() const noexcept { return FParamValue; }
  bool HasValue() const noexcept { return !FParamValue.isEmpty(); }

  friend bool operator==(const TSyncCmdParam&, const TSyncCmdParam&) = default;

private:
  QString FParamValue;
  QString FParamName;
};

// The parsed command line: its keys in command-line order. Key names compare exactly with the
// upper-case names the readers use ("DBPATH", not "dbpath").
class TSyncCmdParams {
public:
  TSyncCmdParams() = default;
  // Splits a command line stored as text into keys. A leading program path in double quotes
  // is skipped, text after an unterminated quote is dropped.
  explicit TSyncCmdParams(const QString& commandLine);

  // Builds the keys from arguments that the shell already split (argv without the program
  // path): each argument is one key, read by TSyncCmdParam::FromArgument.
  static TSyncCmdParams FromArguments(const QStringList& arguments);
  // As FromArguments, from main()'s argc/argv: argv[0] (the program) is skipped and the rest
  // are decoded with the locale's encoding.
  static TSyncCmdParams FromArgv(int argc, const char* const* argv);

  int Count() const noexcept { return static_cast<int>(FParams.size()); }
  // Requires: 0 <= index < Count(); throws EDeveloperException otherwise.
  const TSyncCmdParam& GetParam(int index) const;
  std::vector<TSyncCmdParam>::const_iterator begin() const noexcept { return FParams.begin(); }
  std::vector<TSyncCmdParam>::const_iterator end() const noexcept { return FParams.end(); }

  void Add(TSyncCmdParam param);
  // Removes every key whose name is not in acceptedNames; an empty list removes nothing.
  void Filter(const QStringList& acceptedNames);

  bool HasParam(const QString& name) const;
  // Index of the first key called name at or after from, or -1.
  int IndexOfParam(const QString& name, int from = 0) const;
  // Value of the first key called name; nullopt when the key is absent.
  std::optional<QString> FirstValue(const QString& name) const;

private:
  std::vector<TSyncCmdParam> FParams;
};

}  // namespace qvpsync
