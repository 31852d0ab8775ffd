#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qvpsync {

// A scheduled task starts the program with separate arguments, not with one text: these turn the
// keys of a command line into arguments and write them for the schedulers (and read them back).

// The arguments of a command line stored as text (the builders' output): the tokens the text
// tokenizer sees, each kept as it is written, so KEY:"a value with blanks" stays one argument
// with its quotes (the program reads an argument's quoted value without them). A leading
// program path in double quotes is dropped; text after an unterminated quote too.
QStringList CommandLineArguments(const QString& commandLine);

// The arguments joined by single blanks: the task's parameters as the task list filters them.
QString ArgumentsText(const QStringList& arguments);

// ExecStart= of a systemd service: every word in double quotes, with backslash, double quote and
// control characters escaped C-style, "%" written "%%" (specifiers) and "$" written "$$"
// (environment variables), so systemd hands the program exactly these words.
QString ExecStartText(const QString& program, const QStringList& arguments);
// The words of an ExecStart= value: double-quoted, single-quoted and bare words with C escapes,
// "%%" and "$$" resolved. None for text it cannot read (an unterminated quote, an unknown
// escape, another specifier, a variable).
std::optional<QStringList> ExecStartWords(const QString& text);
// Environment= of a systemd service: the "NAME=value" assignments quoted as ExecStartText does,
// but with "$" as it is (no variables are expanded there); and back.
QString EnvironmentText(const QStringList& assignments);
std::optional<QStringList> EnvironmentWords(const QString& text);

// A /bin/sh command: every word in single quotes, a single quote written '\''.
QString ShellCommandText(const QStringList& words);
// The words of a command without expansions: single quotes, double quotes (with \\ \" \$ \`
// escapes), backslash escapes outside quotes, blanks between words. None for text that would
// expand something ($, `, globs outside quotes) or is not complete.
std::optional<QStringList> ShellWords(const QString& text);

// The command of a crontab line for a shell command text: cron turns every "%" not escaped by a
// backslash into a line break, so each "%" (always inside single quotes here) is written as
// '\%' (out of the quotes, escaped, back in). Requires: the text holds no line break.
QString CrontabCommandText(const QString& shellText);
// What cron hands /bin/sh for a crontab line's command: "\%" becomes "%"; the command ends at the
// first "%" that is not escaped.
QString ShellTextOfCrontabCommand(const QString& crontabText);

}  // namespace qvpsync
