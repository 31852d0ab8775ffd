/*
 * Converts between a task's argument list and the command texts that systemd unit files, /bin/sh
 * and crontab lines hold. Each writer has a reader that takes the words back. The readers return
 * no value for text they cannot resolve exactly, not a best guess. The ExecStart= and Environment=
 * pair share one quoting routine and one word reader, which differ only in whether "$" is a
 * variable sign. The crontab functions wrap the /bin/sh text for cron's own handling of "%".
 */
#include "tasks/TaskCommandLine.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QStringList CommandLineArguments(const QString& commandLine) {
  // The same scan as the text tokenizer (TSyncCmdParams), keeping the tokens.
  QStringList arguments;
  QString rest = commandLine.trimmed();
  bool insideQuotes = false;
  qsizetype i = 0;
  while (i < rest.size()) {
    const QChar c = rest[i];
    // A double quote only toggles the state and stays in the token, so a blank inside quotes does
    // not split: KEY:"a b" c yields the tokens KEY:"a b" and c.
    if (c == u'"') {
      insideQuotes = !insideQuotes;
    } else if (c == u' ' && !insideQuotes) {
      const QString token = rest.left(i);
      // Any token that begins with a double quote yields no argument, not only a quoted program
      // path at the front.
      if (!token.startsWith(u'"'))
        arguments.append(token);
      // The rest after the blank is trimmed again and the scan restarts at 0, so runs of blanks
      // never produce empty tokens.
      rest = rest.mid(i + 1).trimmed();
      i = 0;
      continue;
    }
    ++i;
  }
  // After an unterminated quote insideQuotes is still set here, so the remaining text is not
  // appended.
  if (!insideQuotes && !rest.isEmpty())
    arguments.append(rest);
  return arguments;
}

QString ArgumentsText(const QStringList& arguments) {
  return arguments.join(u' ');
}

// ---- systemd ----

namespace {

// Quotes one word so that systemd's own unquoting gives it back unchanged; expandsVariables is
// false for Environment= values, where "$" is literal. Example for ExecStart=: 50% $HOME becomes
// "50%% $$HOME".
QString ExecStartWord(const QString& word, bool expandsVariables) {
  QString quoted = u"\""_s;
  for (const QChar c : word) {
    switch (c.unicode()) {
      case u'\\':
        quoted += u"\\\\"_s;
        break;
      case u'"':
        quoted += u"\\\""_s;
        break;
      case u'%':
        quoted += u"%%"_s;
        break;
      case u'$':
        quoted += expandsVariables ? u"$$"_s : u"$"_s;
        break;
      case u'\n':
        quoted += u"\\n"_s;
        break;
      case u'\t':
        quoted += u"\\t"_s;
        break;
      default:
        // Other control characters and DEL get a two-digit lowercase hex escape; a carriage return
        // takes this path too.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
          quoted += u"\\x%1"_s.arg(c.unicode(), 2, 16, QChar(u'0'));
        else
          quoted += c;
    }
  }
  return quoted + u'"';
}

// The value of one hex digit, or -1 for any other character, which makes SystemdWords reject the
// escape.
int HexValue(QChar c) {
  if (c >= u'0' && c <= u'9')
    return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f')
    return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F')
    return c.unicode() - u'A' + 10;
  return -1;
}

std::optional<QStringList> SystemdWords(const QString& text, bool expandsVariables);

}  // namespace

// The program is quoted as one word like the arguments, so a path containing blanks stays a single
// word.
QString ExecStartText(const QString& program, const QStringList& arguments) {
  QStringList words{ExecStartWord(program, true)};
  for (const QString& argument : arguments)
    words.append(ExecStartWord(argument, true));
  return words.join(u' ');
}

std::optional<QStringList> ExecStartWords(const QString& text) {
  return SystemdWords(text, true);
}

QString EnvironmentText(const QStringList& assignments) {
  QStringList words;
  for (const QString& assignment : assignments)
    words.append(ExecStartWord(assignment, false));
  return words.join(u' ');
}

std::optional<QStringList> EnvironmentWords(const QString& text) {
  return SystemdWords(text, false);
}

namespace {

// Splits a value as systemd does, so whatever ExecStartWord writes reads back: "a b" 50%% gives
// the words "a b" and "50%". Any "%" or (when expanding) "$" that is not doubled, an unknown
// escape or a trailing backslash gives no value.
std::optional<QStringList> SystemdWords(const QString& text, bool expandsVariables) {
  QStringList words;
  QString word;
  bool inWord = false;
  QChar quote;  // null outside quotes
  // Bytes of \x escapes collect here, so an escaped UTF-8 sequence becomes its character.
  QByteArray pendingBytes;
  auto flushBytes = [&]() {
    word += QString::fromUtf8(pendingBytes);
    pendingBytes.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Any character other than a backslash ends a run of hex-escaped bytes, so they are decoded
    // together before that character is added.
    if (c != u'\\')
      flushBytes();
    if (c == u'%') {
      if (i + 1 >= text.size() || text[i + 1] != u'%')
        return std::nullopt;
      word += u'%';
      inWord = true;
      ++i;
    } else if (c == u'$' && expandsVariables) {
      if (i + 1 >= text.size() || text[i + 1] != u'$')
        return std::nullopt;
      word += u'$';
      inWord = true;
      ++i;
    } else if (c == u'\\') {
      if (i + 1 >= text.size())
        return std::nullopt;
      const QChar e = text[++i];
      inWord = true;
      // Hex bytes are buffered rather than appended so the bytes of one multi-byte UTF-8 character
      // decode as that character; the continue skips the flush below.
      if (e == u'x') {
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
          return std::nullopt;
        pendingBytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
        continue;
      }
      // A non-hex escape closes any pending byte run first so the characters keep their order.
      flushBytes();
      switch (e.unicode()) {
        case u'\\':
        case u'"':
        case u'\'':
          word += e;
          break;
        case u'n':
          word += u'\n';
          break;
        case u't':
          word += u'\t';
          break;
        case u'r':
          word += u'\r';
          break;
        case u's':
          word += u' ';
          break;
        default:
          return std::nullopt;
      }
    } else if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      else
        word += c;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
      inWord = true;
    } else if (c == u' ' || c == u'\t') {
      if (inWord)
        words.append(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // Trailing hex bytes are flushed; an open quote at the end makes the whole text unreadable.
  flushBytes();
  if (!quote.isNull())
    return std::nullopt;
  if (inWord)
    words.append(word);
  return words;
}

}  // namespace

// ---- /bin/sh ----

QString ShellCommandText(const QStringList& words) {
  // Inside single quotes /bin/sh expands nothing; an embedded quote closes the quoting, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  QStringList quoted;
  for (const QString& word : words) {
    QString q = word;
    q.replace(u'\'', u"'\\''"_s);
    quoted.append(u'\'' + q + u'\'');
  }
  return quoted.join(u' ');
}

// Accepts only text whose words /bin/sh would pass on unchanged; anything that could expand, glob,
// redirect or chain commands gives no value.
std::optional<QStringList> ShellWords(const QString& text) {
  static const QString special = u"$`*?[]{}~|&;<>()#!"_s;
  QStringList words;
  QString word;
  bool inWord = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\'') {
      // A single-quoted run is copied verbatim up to the next single quote; without one the text
      // is incomplete.
      const qsizetype end = text.indexOf(u'\'', i + 1);
      if (end < 0)
        return std::nullopt;
      word += text.mid(i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else if (c == u'"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= text.size())
          return std::nullopt;
        const QChar d = text[i];
        if (d == u'"')
          break;
        if (d == u'$' || d == u'`')
          return std::nullopt;
        if (d == u'\\' && i + 1 < text.size() &&
            QStringView(u"\\\"$`").contains(text[i + 1])) {
          word += text[++i];
          continue;
        }
        word += d;
      }
    } else if (c == u'\\') {
      if (i + 1 >= text.size())
        return std::nullopt;
      word += text[++i];
      inWord = true;
    } else if (c == u' ' || c == u'\t') {
      if (inWord)
        words.append(word);
      word.clear();
      inWord = false;
    } else if (special.contains(c) || c == u'\n') {
      return std::nullopt;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord)
    words.append(word);
  return words;
}

// ---- crontab ----

QString CrontabCommandText(const QString& shellText) {
  // Each "%" becomes '\%', which inside ShellCommandText's single quotes closes the quote, adds an
  // escaped "%" and reopens: '50%' becomes '50'\%''.
  QString text = shellText;
  text.replace(u'%', u"'\\%'"_s);
  return text;
}

QString ShellTextOfCrontabCommand(const QString& crontabText) {
  // As cron reads a command: a backslash escapes only the character after it, and only "\%"
  // loses its backslash.
  QString text;
  bool escaped = false;
  for (const QChar c : crontabText) {
    if (escaped) {
      // The backslash was already appended on the previous step; it is removed only before "%",
      // and any other escaped character keeps it.
      if (c == u'%')
        text.chop(1);
      text += c;
      escaped = false;
      continue;
    }
    // An unescaped "%" ends the command, so reading stops there and the rest is ignored.
    if (c == u'%')
      break;
    text += c;
    // Only a backslash that is not itself escaped arms the escape, so in \\% the second backslash
    // escapes nothing and the "%" ends the command.
    escaped = c == u'\\';
  }
  return text;
}

}  // namespace qvpsync
