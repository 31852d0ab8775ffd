/*
 * Tests of the platform layer: the factory choosing an event sink from a setting string, the file
 * sink's record format and failure result, owner-only file creation, the filter for file-name
 * parts, console output on pipes, and the mapping from exit codes to process statuses. Each test
 * works on its own temporary folder, pipe or value table, so the tests share no state.
 */
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Console.h"
#include "platform/EventSink.h"
#include "platform/ExitStatus.h"
#include "platform/TempFiles.h"
#include "support/Fakes.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::FileMode;

TEST(EventSinkTest, FactoryChoosesTheSinkTheSettingNames) {
  struct TCase {
    const char16_t* Setting;
    const char* Kind;
  };
  // The setting is matched without regard to case; an empty value, "file:" without a path and an
  // unknown word all fall back to the journal sink.
  const TCase cases[] = {{u"", "journal"},        {u"journal", "journal"},
                         {u"JOURNAL", "journal"}, {u"syslog", "syslog"},
                         {u"none", "none"},       {u"file:/tmp/x.events", "file"},
                         {u"file:", "journal"},   {u"nonsense", "journal"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.Setting).toStdString());
    const auto sink = CreateEventSink(QString::fromUtf16(c.Setting));
    // The dynamic_cast chain names the concrete sink class the factory returned, "?" if none fits.
    const std::string kind = dynamic_cast<TJournalEventSink*>(sink.get())  ? "journal"
                             : dynamic_cast<TSyslogEventSink*>(sink.get()) ? "syslog"
                             : dynamic_cast<TNullEventSink*>(sink.get())   ? "none"
                             : dynamic_cast<TFileEventSink*>(sink.get())   ? "file"
                                                                           : "?";
    EXPECT_EQ(kind, c.Kind);
  }
  const auto file = CreateEventSink(u"file:/tmp/x.events"_s);
  // The text after "file:" becomes the sink's path unchanged.
  EXPECT_EQ(dynamic_cast<TFileEventSink&>(*file).Path(), u"/tmp/x.events"_s);
}

TEST(EventSinkTest, FileSinkAppendsReadableRecordsToAPrivateFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"events.txt"_s);
  TFileEventSink sink(path);

  TEventRecord first;
  first.Source = u"QVPSYNC"_s;
  first.Type = TEventType::Error;
  first.EventId = 17;
  first.Strings = {u"\r\nPROCESSID: 1\r\n\r\nVersion"_s, u"\r\n\r\n**** ERROR\r\nline"_s};
  TEventRecord second;
  second.Source = u"QVPSYNC"_s;
  second.Type = TEventType::Information;
  second.EventId = 9;
  second.Strings = {u"\r\nall well"_s};

  // Each Report appends a record; Ok tells whether the write succeeded.
  EXPECT_TRUE(sink.Report(first).Ok);
  EXPECT_TRUE(sink.Report(second).Ok);
  EXPECT_EQ(FileMode(path), 0600u);

  const auto records = test::ReadEventFile(path);
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0].Source, u"QVPSYNC"_s);
  EXPECT_EQ(records[0].Type, u"Error"_s);
  EXPECT_EQ(records[0].EventId, 17);
  // As read back by ReadEventFile, the record's CR LF pairs appear as single line feeds and the
  // leading line break is gone.
  EXPECT_EQ(records[0].Text, u"PROCESSID: 1\n\nVersion\n\n**** ERROR\nline"_s);
  EXPECT_EQ(records[1].Type, u"Information"_s);
  EXPECT_EQ(records[1].EventId, 9);
  EXPECT_EQ(records[1].Text, u"all well"_s);
}

TEST(EventSinkTest, FileSinkReportsAFailureWithTheSystemError) {
  TFileEventSink sink(u"/nonexistent-dir-qvpsync/events.txt"_s);
  const TEventReportResult result = sink.Report(TEventRecord());
  EXPECT_FALSE(result.Ok);
  // SystemError carries the errno of the failed open, here ENOENT for the missing folder.
  EXPECT_EQ(result.SystemError, ENOENT);
}

TEST(TempFilesTest, CreatesPrivateFilesOnceOnly) {
  QTemporaryDir dir;
  const QString path = dir.filePath(u"a.log"_s);
  // The file is created with owner-only permissions (0600).
  EXPECT_EQ(CreatePrivateFile(path), TCreateFileResult::Created);
  EXPECT_EQ(FileMode(path), 0600u);
  // A second call on an existing path reports AlreadyExists instead of opening or truncating it.
  EXPECT_EQ(CreatePrivateFile(path), TCreateFileResult::AlreadyExists);
  QString error;
  // The optional error text is filled only on failure, here because the parent folder is missing.
  EXPECT_EQ(CreatePrivateFile(dir.filePath(u"missing/a.log"_s), &error), TCreateFileResult::Failed);
  EXPECT_FALSE(error.isEmpty());
}

TEST(TempFilesTest, SafeFileNamePartKeepsOnlyHarmlessCharacters) {
  struct TCase {
    const char16_t* Input;
    const char16_t* Expected;
  };
  // Only ASCII letters, digits and "-_.{}" are kept; slashes, spaces, tabs, backslashes, colons,
  // asterisks and non-ASCII letters are dropped, so "Ünïcode_1.x" becomes "ncode_1.x".
  const TCase cases[] = {
      {u"{8F1C2A3B-0000-4E5D-9A7B-123456789ABC}", u"{8F1C2A3B-0000-4E5D-9A7B-123456789ABC}"},
      {u"../../etc/passwd", u"....etcpasswd"},
      {u"a b\tc/d\\e:f*g", u"abcdefg"},
      {u"Ünïcode_1.x", u"ncode_1.x"},
      {u"", u""}};
  for (const TCase& c : cases)
    EXPECT_EQ(SafeFileNamePart(QString::fromUtf16(c.Input)), QString::fromUtf16(c.Expected));
}

TEST(ConsoleTest, WritesOnlyToADescriptorOpenForWriting) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TStandardStreamConsole writer(fds[1]);
  // WriteLn adds a line feed after the text.
  writer.WriteLn(u"ExitCode: 6"_s);
  TStandardStreamConsole readOnly(fds[0]);  // the read end: never written to
  // The read end of the pipe is not open for writing, so the console reports itself unavailable
  // and WriteLn writes nothing.
  EXPECT_FALSE(readOnly.IsAvailable());
  readOnly.WriteLn(u"lost"_s);
  ::close(fds[1]);
  char buffer[64] = {};
  // Reads at most 63 bytes so the buffer keeps a terminating zero; only the writer's line may be
  // in the pipe.
  const ssize_t n = ::read(fds[0], buffer, sizeof(buffer) - 1);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0u), "ExitCode: 6\n");

  // An unopened descriptor behaves like the read end: unavailable, and writes are silently
  // dropped.
  TStandardStreamConsole closed(1000);  // not an open descriptor
  EXPECT_FALSE(closed.IsAvailable());
  closed.WriteLn(u"nothing happens"_s);
}

TEST(ConsoleTest, ReaderThatWentAwayDoesNotEndTheProcess) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads: write() raises SIGPIPE, which would end the process
  TStandardStreamConsole console(fds[1]);
  // Both writes must return normally; reaching SUCCEED shows the process was not ended by the
  // signal.
  console.WriteLn(u"ExitCode: 17"_s);
  console.WriteLn(u"ExitCode: 17"_s);
  ::close(fds[1]);
  SUCCEED();
}

TEST(ExitStatusTest, LargeMessageNumbersMapToFreeStatusValues) {
  // Codes from 0 to 255 pass unchanged, the six listed large numbers map to 241 to 246, and any
  // other value above 255 or below 0 maps to 255.
  const std::pair<int, int> cases[] = {{0, 0},      {6, 6},      {10, 10},    {255, 255},
                                       {1101, 241}, {1102, 242}, {1103, 243}, {1104, 244},
                                       {501, 245},  {2002, 246}, {300, 255},  {-1, 255}};
  for (const auto& [code, status] : cases)
    EXPECT_EQ(ProcessExitStatus(code), status) << code;

  TProcessExitCode exitCode;
  // A fresh code of 0 takes the default 6, while a code already set is kept.
  exitCode.ApplyDefault();
  EXPECT_EQ(exitCode.Value(), 6);
  exitCode.Set(17);
  exitCode.ApplyDefault();
  EXPECT_EQ(exitCode.Value(), 17);
}

}  // namespace
}  // namespace qvpsync
