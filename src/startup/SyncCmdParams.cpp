#include "startup/SyncCmdParams.h"

#include <algorithm>
#include <utility>

#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

constexpr QChar Quote = u'"';
constexpr QChar Colon = u':';
constexpr QChar Blank = u' ';

// Name of a token: upper-cased, one leading minus dropped, cut before the first colon or
// double quote.
QString TokenName(const QString& token) {
  QString name = token.toUpper();
  if (name.startsWith(u'-'))
    name.remove(0, 1);
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == Colon || name[i] == Quote)
      return name.left(i);
  }
  return name;
}

}  // namespace

TSyncCmdParam::TSyncCmdParam(QString paramName, QString paramValue)
    : FParamValue(std::move(paramValue)), FParamName(std::move(paramName)) {}

TSyncCmdParam TSyncCmdParam::FromToken(const QString& token) {
  const QString text = token.trimmed();
  const qsizetype colon = text.indexOf(Colon);
  const qsizetype quote = text.indexOf(Quote);
  const qsizetype blank = text.indexOf(Blank);
  QString value;
  if (colon >= 0 && (quote < 0 || quote > colon)) {
    if (quote >= 0 && blank >= 0 && blank < quote) {
      // A blank outside quotes ends the value; one before the colon leaves nothing.
      if (blank > colon)
        value = text.mid(colon + 1, blank - colon - 1).trimmed();
    } else if (quote < 0) {
      value = text.mid(colon + 1).trimmed();
    } else {
      const qsizetype closing = text.indexOf(Quote, quote + 1);
      if (closing >= 0)
        value = text.mid(quote + 1, closing - quote - 1).trimmed();
    }
  }
  return TSyncCmdParam(TokenName(text), value);
}

// Deviation: arguments from argv are not read with the text rules, which would cut a value at
// its first blank or bracket it by its first quotes; the shell has already split and unquoted
// them, so the whole text after the first colon is the value.
TSyncCmdParam TSyncCmdParam::FromArgument(const QString& argument) {
  const QString text = argument.trimmed();
  const qsizetype colon = text.indexOf(Colon);
  QString value;
  if (colon >= 0) {
    value = text.mid(colon + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(Quote) && value.endsWith(Quote)) {
      value = value.mid(1, value.size() - 2).trimmed();
    }
  }
  return TSyncCmdParam(TokenName(text), value);
}

TSyncCmdParams::TSyncCmdParams(const QString& commandLine) {
  QString rest = commandLine.trimmed();
  bool insideQuotes = false;
  qsizetype i = 0;
  while (i < rest.size()) {
    const QChar c = rest[i];
    if (c == Quote) {
      insideQuotes = !insideQuotes;
    } else if (c == Blank && !insideQuotes) {
      const QString token = rest.left(i);
      // A token that opens with a quote is the quoted program path.
      if (!token.startsWith(Quote))
        Add(TSyncCmdParam::FromToken(token));
      rest = rest.mid(i + 1).trimmed();
      i = 0;
      continue;
    }
    ++i;
  }
  if (!insideQuotes && !rest.isEmpty())
    Add(TSyncCmdParam::FromToken(rest));
}

TSyncCmdParams TSyncCmdParams::FromArguments(const QStringList& arguments) {
  TSyncCmdParams params;
  for (const QString& argument : arguments)
    params.Add(TSyncCmdParam::FromArgument(argument));
  return params;
}

TSyncCmdParams TSyncCmdParams::FromArgv(int argc, const char* const* argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments.append(QString::fromLocal8Bit(argv[i]));
  return FromArguments(arguments);
}

const TSyncCmdParam& TSyncCmdParams::GetParam(int index) const {
  if (index < 0 || index >= Count()) {
    throw EDeveloperException(u"Command-line parameter index %1 out of range (%2 parameters)"_s.arg(
        QString::number(index), QString::number(Count())));
  }
  return FParams[static_cast<std::size_t>(index)];
}

void TSyncCmdParams::Add(TSyncCmdParam param) {
  FParams.push_back(std::move(param));
}

void TSyncCmdParams::Filter(const QStringList& acceptedNames) {
  if (acceptedNames.isEmpty())
    return;
  std::erase_if(FParams, [&acceptedNames](const TSyncCmdParam& param) {
    return !acceptedNames.contains(param.ParamName());
  });
}

bool TSyncCmdParams::HasParam(const QString& name) const {
  return IndexOfParam(name) >= 0;
}

int TSyncCmdParams::IndexOfParam(const QString& name, int from) const {
  for (int i = std::max(from, 0); i < Count(); ++i) {
    if (FParams[static_cast<std::size_t>(i)].ParamName() == name)
      return i;
  }
  return -1;
}

std::optional<QString> TSyncCmdParams::FirstValue(const QString& name) const {
  const int index = IndexOfParam(name);
  if (index < 0)
    return std::nullopt;
  return FParams[static_cast<std::size_t>(index)].ParamValue();
}

}  // namespace qvpsync
