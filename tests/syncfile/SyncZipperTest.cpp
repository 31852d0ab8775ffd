// Sync files: archives read by other tools, comments, one-entry rule, damage, unsafe entries, room.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cerrno>
#include <future>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "SyncFileTestSupport.h"
#include "platform/Win1252.h"
#include "support/FailingFileSystem.h"
#include "support/Printers.h"
#include "syncfile/EntryReadStream.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Creates or truncates the file and writes the bytes; an open failure is only recorded as a failed
// expectation, so the test goes on and the path is still returned for chaining.
QString WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  return path;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare alike.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Result of one external tool run; ExitCode stays -1 unless the process ended normally.
struct TRun {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

// Waits up to 60 seconds for the tool; a crashed process reports -1 instead of its exit code, and
// whatever it printed is still returned.
TRun RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput(), process.readAllStandardError()};
}

// The central-directory entries of an archive: method, flags and extra fields, read from its bytes.
struct TCentralEntry {
  // General-purpose flag word of the entry: bit 0 is encryption, bits 1 and 2 the deflate level,
  // 0x0040 strong encryption and 0x0800 UTF-8 names.
  quint16 Flags;
  // Compression method: 8 is deflate, 99 marks an AES entry whose real method sits in its extra
  // field.
  quint16 Method;
  QByteArray Extra;
  QByteArray Name;
};
// Finds the last end-of-central-directory signature, then walks the central headers from the
// offset stored 16 bytes into that record, for as many entries as its total count at offset 10.
// Returns an empty list when there is no signature.
QList<TCentralEntry> CentralDirectory(const QByteArray& zip) {
  QList<TCentralEntry> entries;
  const qsizetype eocd = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
  if (eocd < 0) {
    return entries;
  }
  const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
  const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
  // Each central header is 46 fixed bytes followed by name, extra field and comment, whose lengths
  // sit at offsets 28, 30 and 32; the flags are at 8 and the method at 10.
  qsizetype at = u32(eocd + 16);
  for (int i = 0; i < u16(eocd + 10); ++i) {
    const quint16 nameLength = u16(at + 28);
    const quint16 extraLength = u16(at + 30);
    entries.append({u16(at + 8), u16(at + 10), zip.mid(at + 46 + nameLength, extraLength),
                    zip.mid(at + 46, nameLength)});
    // Steps past the entry comment too, so a one-entry archive with name 24 and extra 0 moves on
    // by 70 bytes.
    at += 46 + nameLength + extraLength + u16(at + 32);
  }
  return entries;
}

class SyncZipperTest : public ::testing::Test {
protected:
  // Every test starts from the same encoded sample stream, written under the stream-file name that
  // the archive entries are then expected to carry.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FStream = test::EncodeToBytes(test::SampleDocument());
    FStreamFile = WriteFile(FDir.filePath(u"HEAD-to-BRANCH(1001).dat"_s), FStream);
    // Comment fields that later tests compare after a parse round trip, and whose text form is
    // checked key by key.
    FComment.PLXVer = u"12.4.1"_s;
    FComment.QVPVer = u"9.2.0.17"_s;
    FComment.ToGuid = u"{8E1B2C3D-0000-4A5B-9C8D-000000000002}"_s;
    FComment.SDSV = 70;
    FComment.StartUpLogNo = 1001;
    FComment.EndUpLogNo = 1042;
  }

  // Builds the usual one-entry sync file from the sample stream with the fixture's comment, using
  // a fresh zipper with the default password.
  QString MakeSyncFile(const QString& name = u"sync.tsf"_s) {
    const QString path = FDir.filePath(name);
    TSyncZipper().CompressFile(FStreamFile, path, FComment.ToText());
    return path;
  }

  // Creates the directory with any missing parents and returns its path; an existing directory is
  // reused as is.
  QString EmptyDir(const QString& name) {
    const QString path = FDir.filePath(name);
    QDir().mkpath(path);
    return path;
  }

  QTemporaryDir FDir;
  QByteArray FStream;
  QString FStreamFile;
  TSyncFileComment FComment;
};

TEST_F(SyncZipperTest, OtherToolsReadTheSyncFile) {
  const QString zip = MakeSyncFile();
  // The archive password is turned into a QString through Latin-1 so the external tools receive
  // the same bytes the zipper used.
  const QString password = QString::fromLatin1(SyncArchivePassword());
  const TRun unzip = RunTool(u"unzip"_s, {u"-p"_s, u"-P"_s, password, zip});
  EXPECT_EQ(unzip.ExitCode, 0) << unzip.Err.toStdString();
  // Byte-for-byte equality of what unzip printed with the original stream proves both decryption
  // and inflation.
  EXPECT_TRUE(unzip.Out == FStream);
  const TRun sevenZip = RunTool(u"7z"_s, {u"x"_s, u"-so"_s, u"-p"_s + password, zip});
  EXPECT_EQ(sevenZip.ExitCode, 0) << sevenZip.Err.toStdString();
  EXPECT_TRUE(sevenZip.Out == FStream);
  // 7z lists the entry as traditionally encrypted and deflated.
  const TRun listing = RunTool(u"7z"_s, {u"l"_s, u"-slt"_s, u"-p"_s + password, zip});
  EXPECT_TRUE(listing.Out.contains("Method = ZipCrypto Deflate")) << listing.Out.toStdString();
  EXPECT_TRUE(listing.Out.contains("Encrypted = +"));
  // The bytes say the same: one entry under its bare name, method 8, encrypted, not AES, normal
  // level.
  const QList<TCentralEntry> entries = CentralDirectory(ReadFile(zip));
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].Name, QByteArray("HEAD-to-BRANCH(1001).dat"));
  EXPECT_EQ(entries[0].Method, 8);
  // Bit 0 set: the entry is encrypted.
  EXPECT_EQ(entries[0].Flags & 1, 1);
  // Bits 1 and 2 clear: deflated at the normal level, not the fast or maximum one.
  EXPECT_EQ(entries[0].Flags & 6, 0);
  // No 0x9901 extra field, so the entry uses traditional encryption rather than AES.
  EXPECT_FALSE(entries[0].Extra.contains(QByteArray("\x01\x99", 2)));
  // Without the password nothing comes out.
  EXPECT_NE(RunTool(u"unzip"_s, {u"-p"_s, u"-P"_s, u"wrong"_s, zip}).Out, FStream);
}

// Sync files of other shapes than the sample: empty, many write chunks long, a non-ASCII name
// (flagged as UTF-8, as the library does). Each reads back through the other tools and our own.
TEST_F(SyncZipperTest, SyncFilesOfEveryShapeReadBack) {
  // Pseudo-random mixture of copies of the sample stream and runs of 1 to 3000 equal bytes, grown
  // past 5 MiB plus 17 so the input spans several write chunks and ends in an odd tail.
  QByteArray large;
  quint32 seed = 99;
  while (large.size() < 5 * 1024 * 1024 + 17) {
    // Linear congruential step; the top four bits choose the piece (below 8, about half the time,
    // a copy of the stream), bits from 20 up give the run length and bits from 8 up the repeated
    // byte.
    seed = seed * 1103515245u + 12345u;
    large += (seed >> 28) < 8 ? FStream
                              : QByteArray(1 + (seed >> 20) % 3000, static_cast<char>(seed >> 8));
  }
  struct TCase {
    const char* Name;
    QString FileName;
    QByteArray Content;
    bool Utf8Flag;
  } const cases[] = {
      {"empty", u"empty.dat"_s, QByteArray(), false},
      {"several chunks", u"large.dat"_s, large, false},
      {"non-ASCII name", u"Müller-€.dat"_s, FStream, true},
  };
  const QString password = QString::fromLatin1(SyncArchivePassword());
  // Each case reuses the same archive path, so every compression also replaces the previous case's
  // archive.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString source = WriteFile(FDir.filePath(c.FileName), c.Content);
    const QString zip = FDir.filePath(u"shape.tsf"_s);
    TSyncZipper zipper;
    zipper.CompressFile(source, zip, FComment.ToText());
    const QList<TCentralEntry> entries = CentralDirectory(ReadFile(zip));
    ASSERT_EQ(entries.size(), 1);
    // The stored name is the UTF-8 encoding of the file name, in both the plain and the non-ASCII
    // case.
    EXPECT_EQ(entries[0].Name, c.FileName.toUtf8());
    // Only the non-ASCII name sets the UTF-8 flag; pure ASCII names leave bit 0x0800 clear.
    EXPECT_EQ((entries[0].Flags & 0x0800) != 0, c.Utf8Flag);
    EXPECT_EQ(zipper.GetFileNamesInZip(zip), QStringList{c.FileName});
    // The comment must survive a text round trip into the archive and back for every shape,
    // including the empty entry.
    EXPECT_EQ(TSyncFileComment::Parse(zipper.GetZipComment(zip)), FComment);
    const TRun test = RunTool(u"unzip"_s, {u"-t"_s, u"-P"_s, password, zip});
    EXPECT_EQ(test.ExitCode, 0) << test.Out.toStdString();
    const TRun sevenZip = RunTool(u"7z"_s, {u"x"_s, u"-so"_s, u"-p"_s + password, zip});
    EXPECT_EQ(sevenZip.ExitCode, 0) << sevenZip.Err.toStdString();
    EXPECT_TRUE(sevenZip.Out == c.Content);
    // A distinct output directory per case, named from the case with spaces made dashes, so one
    // case's extracted file cannot satisfy the next.
    const QString out = EmptyDir(u"out-"_s + QString::fromLatin1(c.Name).replace(u' ', u'-'));
    const QString stream = zipper.ExtractSyncStream(out, zip);
    // ExtractSyncStream returns the full path of the extracted stream, the output directory joined
    // with the entry name.
    EXPECT_EQ(stream, out + u'/' + c.FileName);
    EXPECT_TRUE(ReadFile(stream) == c.Content);
  }
}

TEST_F(SyncZipperTest, CommentHasTheKeysInOrderAndCanBeEdited) {
  const QString zip = MakeSyncFile();
  TSyncZipper zipper;
  const QString comment = zipper.GetZipComment(zip);
  // SDFV is not set in SetUp yet appears with 33, so ToText supplies it; keys are CRLF-separated
  // with no trailing line break, and only the GUID is quoted.
  EXPECT_EQ(
      comment,
      u"PLXVER = 12.4.1\r\nQVPVER = 9.2.0.17\r\nTOGUIDVAL = \"{8E1B2C3D-0000-4A5B-9C8D-000000000002}\"\r\n"
      u"SDSV = 70\r\nSDFV = 33\r\nSTARTUPLOGNO = 1001\r\nENDUPLOGNO = 1042"_s);
  EXPECT_EQ(TSyncFileComment::Parse(comment), FComment);
  // An 8-bit comment, edited in place: written as windows-1252, read back, entry untouched.
  zipper.SetZipComment(zip, u"  PLXVER = Ä€\r\nQVPVER = 1  "_s);
  EXPECT_EQ(zipper.GetZipComment(zip), u"PLXVER = Ä€\r\nQVPVER = 1"_s);
  EXPECT_TRUE(ReadFile(zip).endsWith(QByteArray("PLXVER = \xc4\x80\r\nQVPVER = 1  ")));
  const QString out = EmptyDir(u"out"_s);
  // DecompressFile returns the number of entries written, here the one stream file, proving the
  // comment rewrite left the entry intact.
  EXPECT_EQ(zipper.DecompressFile(out, zip), 1);
  EXPECT_TRUE(ReadFile(out + u"/HEAD-to-BRANCH(1001).dat"_s) == FStream);
  EXPECT_EQ(
      RunTool(u"unzip"_s, {u"-p"_s, u"-P"_s, QString::fromLatin1(SyncArchivePassword()), zip}).Out,
      FStream);
  // Even after the comment rewrite a wrong password must not yield the stream.
  EXPECT_NE(RunTool(u"unzip"_s, {u"-p"_s, u"-P"_s, u"x"_s, zip}).Out, FStream);
}

TEST_F(SyncZipperTest, EntryQueriesAndProgress) {
  QStringList actions;
  TSyncZipper zipper;
  // Records each action only when it differs from the previous one, so many progress calls for one
  // entry collapse into one line; position must never pass size, with a negative size treated as
  // 0.
  zipper.SetCallbackEvent([&](const QString& action, qint64 size, qint64 position) {
    EXPECT_LE(position, std::max<qint64>(size, 0));
    if (actions.isEmpty() || actions.constLast() != action) {
      actions.append(action);
    }
  });
  const QString zip = FDir.filePath(u"sync.tsf"_s);
  zipper.CompressFile(FStreamFile, zip, u"c"_s);
  EXPECT_EQ(actions, (QStringList{u"Compressing HEAD-to-BRANCH(1001).dat"_s, u"Finished"_s}));
  EXPECT_EQ(zipper.GetFileNamesInZip(zip), QStringList{u"HEAD-to-BRANCH(1001).dat"_s});
  // The lookup ignores the directory part and letter case: a different folder and different
  // capitals still match the stored name.
  EXPECT_TRUE(zipper.ZipContainsFile(zip, u"/elsewhere/head-to-branch(1001).DAT"_s));
  EXPECT_FALSE(zipper.ZipContainsFile(zip, u"other.dat"_s));
  actions.clear();
  const QString out = EmptyDir(u"out"_s);
  // Extraction by name matches case-insensitively too, yet the progress text uses the stored
  // spelling.
  zipper.ExtractFile(out, zip, u"head-to-branch(1001).dat"_s);
  EXPECT_EQ(actions, (QStringList{u"Extracting HEAD-to-BRANCH(1001).dat"_s, u"Finished"_s}));
  try {
    zipper.ExtractFile(out, zip, u"absent.dat"_s);
    FAIL() << "no exception";
  } catch (const ESyncZipError& e) {
    // A missing entry gives the generic decompression message with nothing after "Error Message:
    // ".
    EXPECT_EQ(e.Message(), u"Error decompressing data.\r\nError Message: "_s);
  }
  // Replacing an existing archive, and extracting over an existing read-only file.
  zipper.CompressFile(FStreamFile, zip, u"again"_s);
  EXPECT_EQ(zipper.GetZipComment(zip), u"again"_s);
  // Makes the extracted file read-only so the next extraction must replace a file it could not
  // simply open for writing.
  QFile::setPermissions(out + u"/HEAD-to-BRANCH(1001).dat"_s, QFileDevice::ReadOwner);
  EXPECT_EQ(zipper.DecompressFile(out + u"/"_s, zip), 1);
  // A base path that is not a directory extracts into its directory part.
  EXPECT_EQ(zipper.DecompressFile(out + u"/ignored-name"_s, zip), 1);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{u"HEAD-to-BRANCH(1001).dat"_s});
}

TEST_F(SyncZipperTest, SyncInRefusesTwoEntriesBeforeExtractingAnything) {
  const QString second = WriteFile(FDir.filePath(u"second.dat"_s), "second");
  const QString zip = FDir.filePath(u"two.tsf"_s);
  TSyncZipper zipper;
  // Two traditional entries and no AES ones, the shape a sync file must not have.
  zipper.CompressFiles({FStreamFile, second}, {}, u"x"_s, zip);
  const QString out = EmptyDir(u"in"_s);
  try {
    zipper.ExtractSyncStream(out, zip);
    FAIL() << "no exception";
  } catch (const ESyncFileError& e) {
    EXPECT_EQ(e.MsgNo(), 100);
    EXPECT_EQ(e.Message(),
              u"This file has unexpected structure. Make sure it is the right sync file."_s);
  }
  // The entry count is checked before any byte is written, so the refusal leaves the target
  // directory empty, hidden files included.
  EXPECT_TRUE(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  // The proper one comes out as the stream file.
  const QString stream = zipper.ExtractSyncStream(out, MakeSyncFile());
  EXPECT_EQ(stream, out + u"/HEAD-to-BRANCH(1001).dat"_s);
  EXPECT_TRUE(ReadFile(stream) == FStream);
}

TEST_F(SyncZipperTest, WrongPasswordAndDamageLeaveNothingBehind) {
  const QString zip = MakeSyncFile();
  const QByteArray good = ReadFile(zip);
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    QByteArray Password;
  };
  // The first match of the name is in the local header; 40 bytes from its start is past the
  // 24-byte name, in the entry's encrypted data.
  QByteArray flipped = good;
  flipped[good.indexOf(QByteArray("HEAD-to")) + 40] ^= 0x55;  // inside the encrypted data
  // Entries the library cannot open: flagged as strongly encrypted (its failing open of such an
  // entry leaked memory), and an unknown compression method.
  const qsizetype central = good.lastIndexOf(QByteArray("PK\x01\x02", 4));
  QByteArray strong = good;
  // Sets the strong-encryption flag in the central header only.
  strong[central + 8] = static_cast<char>(strong[central + 8] | 0x40);
  QByteArray unknownMethod = good;
  // Offset 8 of the local header at the start of the file and offset 10 of the central header both
  // hold the method; both become 99 with no AES extra field to back it.
  unknownMethod[8] = unknownMethod[central + 10] = 99;
  const TCase cases[] = {
      {"wrong password", good, "not the password"},
      {"strong encryption flag", strong, SyncArchivePassword()},
      {"unknown compression method", unknownMethod, SyncArchivePassword()},
      {"flipped data byte", flipped, SyncArchivePassword()},
      {"cut in half", good.left(good.size() / 2), SyncArchivePassword()},
      {"not an archive", QByteArray(300, 'x'), SyncArchivePassword()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString damaged = WriteFile(FDir.filePath(u"damaged.tsf"_s), c.Bytes);
    const QString out = EmptyDir(u"out-"_s + QString::fromLatin1(c.Name).replace(u' ', u'-'));
    // The zipper is built with the case's password, so the wrong-password case differs from the
    // others only in this argument.
    TSyncZipper zipper(c.Password);
    try {
      zipper.DecompressFile(out, damaged);
      ADD_FAILURE() << "no exception";
    } catch (const ESyncZipError& e) {
      EXPECT_TRUE(e.Message().startsWith(u"Error decompressing data.\r\nError Message: "_s))
          << e.what();
      // None of these failures may be reported as a full disk, which has its own message.
      EXPECT_FALSE(e.IsDiskFull());
    }
    try {
      zipper.ExtractSyncStream(out, damaged);
      ADD_FAILURE() << "no exception";
    } catch (const ESyncFileError& e) {
      // Sync In turns every one of these failures into message 110 as an ESyncFileError, while
      // DecompressFile throws the zip error itself.
      EXPECT_EQ(e.MsgNo(), 110);
      EXPECT_EQ(e.Message(), u"Could not decompress data. File may be damaged or incomplete."_s);
    }
    // Both calls share one directory, which must stay empty after either failure; no partial or
    // temporary file may remain.
    EXPECT_TRUE(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
}

TEST_F(SyncZipperTest, UnsafeOrOversizedEntriesAreRefused) {
  // Archives made by the zip tool: names with paths, and a small archive of a large zero file.
  const QString work = EmptyDir(u"work"_s);
  WriteFile(work + u"/plain.txt"_s, "plain");
  QDir(work).mkpath(u"sub"_s);
  WriteFile(work + u"/sub/nested.txt"_s, "nested");
  // 4 << 20 is 4194304 bytes of zeros, which deflate shrinks to a tiny archive; the same figure
  // appears in the refusal message below.
  WriteFile(work + u"/zeros.bin"_s, QByteArray(4 << 20, '\0'));
  // Runs the zip tool inside the work directory so the given relative paths become the stored
  // entry names, encrypted with the sync password.
  auto zipOf = [&](const QString& name, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(work);
    process.start(u"zip"_s,
                  QStringList{u"-q"_s, u"-P"_s, QString::fromLatin1(SyncArchivePassword()), name} +
                      arguments);
    process.waitForFinished();
    return work + u'/' + name;
  };
  TSyncZipper zipper;
  // A nested entry is reduced to its file name.
  const QString out = EmptyDir(u"out"_s);
  // The stored name sub/nested.txt comes out as nested.txt directly in the output directory, with
  // no sub folder.
  EXPECT_EQ(zipper.DecompressFile(out, zipOf(u"nested.zip"_s, {u"sub/nested.txt"_s})), 1);
  EXPECT_EQ(ReadFile(out + u"/nested.txt"_s), QByteArray("nested"));
  // An entry that climbs out is refused before anything is written.
  const QString climbing = zipOf(u"climb.zip"_s, {u"plain.txt"_s, u"sub/nested.txt"_s});
  QByteArray bytes = ReadFile(climbing);
  // Both names are 14 bytes, so every length and offset in the headers stays valid; replace
  // changes the local and the central copy alike.
  bytes.replace(QByteArray("sub/nested.txt"), QByteArray("../xnested.txt"));  // same length
  WriteFile(climbing, bytes);
  const QString out2 = EmptyDir(u"out2"_s);
  // The archive also holds plain.txt, yet nothing is written: the climbing name is refused before
  // any entry is extracted.
  EXPECT_THROW(zipper.DecompressFile(out2, climbing), ESyncZipError);
  EXPECT_TRUE(QDir(out2).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  // Relative to out2 the climbing name would land in the fixture directory as xnested.txt, which
  // must not exist.
  EXPECT_FALSE(QFile::exists(FDir.filePath(u"xnested.txt"_s)));
  // A 4 MiB entry from a tiny archive: fine under the 1 GiB floor, refused under a small one.
  const QString bomb = zipOf(u"zeros.zip"_s, {u"zeros.bin"_s});
  const QString out3 = EmptyDir(u"out3"_s);
  // With the default limits the 4 MiB entry is accepted and written.
  EXPECT_EQ(zipper.DecompressFile(out3, bomb), 1);
  QFile::remove(out3 + u"/zeros.bin"_s);
  // With the second limit at 1 MiB (1 << 20), below the entry's declared 4 MiB, the same archive
  // must now be refused.
  zipper.SetExtractLimits(100, 1 << 20);
  try {
    zipper.DecompressFile(out3, bomb);
    FAIL() << "no exception";
  } catch (const ESyncZipError& e) {
    EXPECT_TRUE(e.Message().contains(u"declares 4194304 bytes"_s)) << e.what();
  }
  // The refusal comes from the declared size, before any output file is created.
  EXPECT_TRUE(QDir(out3).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  // An entry that holds more than it declares (sizes patched down to 1000) does not come out.
  QProcess plain;
  plain.setWorkingDirectory(work);
  // An unencrypted archive of the zero file, so its header sizes can be patched without touching
  // encrypted data.
  plain.start(u"zip"_s, {u"-q"_s, u"plain-zeros.zip"_s, u"zeros.bin"_s});
  plain.waitForFinished();
  QByteArray lying = ReadFile(work + u"/plain-zeros.zip"_s);
  // Overwrites a 32-bit little-endian size field in place with 1000.
  const auto patchSize = [&](qsizetype at) { qToLittleEndian<quint32>(1000, lying.data() + at); };
  // Offset 22 of the local header, which starts the file, is the uncompressed size.
  patchSize(22);                                                   // local header
  // Offset 24 of the central header is its copy of the uncompressed size; both now claim 1000
  // bytes for 4 MiB of content.
  patchSize(lying.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 24);  // central directory
  const QString liar = WriteFile(work + u"/lying.zip"_s, lying);
  // A fresh zipper has the default limits again, so the refusal must come from the content
  // outgrowing its declared size, and nothing may remain.
  TSyncZipper fresh;
  EXPECT_THROW(fresh.DecompressFile(out3, liar), ESyncZipError);
  EXPECT_TRUE(QDir(out3).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(SyncZipperTest, InitialSyncPackageStoresSomeEntriesWithAes) {
  const QString backup = WriteFile(FDir.filePath(u"database.fbk"_s), QByteArray(5000, 'b'));
  const QString settings = WriteFile(FDir.filePath(u"INITSYNC.DAT"_s), QByteArray(5000, 's'));
  const QString zip = FDir.filePath(u"initial.zip"_s);
  TSyncZipper zipper;
  // The first list holds traditional deflated entries, the second AES entries; in the archive the
  // first list's entries come first.
  zipper.CompressFiles({settings}, {backup}, u"initial"_s, zip);
  const QList<TCentralEntry> entries = CentralDirectory(ReadFile(zip));
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].Name, QByteArray("INITSYNC.DAT"));
  EXPECT_EQ(entries[0].Method, 8);
  EXPECT_EQ(entries[1].Name, QByteArray("database.fbk"));
  // Method 99 only says the entry is AES encrypted; the compression actually used is kept in the
  // 0x9901 extra field.
  EXPECT_EQ(entries[1].Method, 99);  // AES; the stored method sits in its extra field
  EXPECT_TRUE(entries[1].Extra.contains(QByteArray("\x01\x99", 2)));
  // The last two bytes of that extra field are the real method, 0, meaning stored without
  // compression.
  EXPECT_EQ(entries[1].Extra.right(2), QByteArray("\x00\x00", 2));  // actual method: stored
  const QString out = EmptyDir(u"out"_s);
  // Our own extraction reads both the traditional and the AES entry with the one password.
  EXPECT_EQ(zipper.DecompressFile(out, zip), 2);
  EXPECT_EQ(ReadFile(out + u"/database.fbk"_s), QByteArray(5000, 'b'));
  const TRun sevenZip =
      RunTool(u"7z"_s, {u"x"_s, u"-so"_s, u"-p"_s + QString::fromLatin1(SyncArchivePassword()), zip,
                        u"database.fbk"_s});
  EXPECT_EQ(sevenZip.Out, QByteArray(5000, 'b'));
}

TEST_F(SyncZipperTest, CompressionFailuresLeaveNoArchive) {
  TSyncZipper zipper;
  const QString target = FDir.filePath(u"kept.tsf"_s);
  WriteFile(target, "old content");
  try {
    zipper.CompressFile(FDir.filePath(u"absent.dat"_s), target, u"c"_s);
    FAIL() << "no exception";
  } catch (const ESyncZipError& e) {
    EXPECT_TRUE(e.Message().startsWith(u"Error compressing data.\r\nError Message: "_s))
        << e.what();
  }
  // A failed compression leaves the earlier file at the target untouched.
  EXPECT_EQ(ReadFile(target), QByteArray("old content"));
  // Besides the target itself, no other file with kept in its name is left, hidden temporaries
  // included.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).filter(u"kept"_s),
            QStringList{u"kept.tsf"_s});
}

// A small tmpfs to run out of room on; needs root (CI runs as root), skipped otherwise.
class TTinyVolume {
public:
  // Mounts a 96 KiB tmpfs over the directory only when running as root; any failure of mount
  // leaves FMounted false and the test skips.
  explicit TTinyVolume(const QString& path) : FPath(path) {
    QDir().mkpath(path);
    FMounted = ::geteuid() == 0 &&
               ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=96k") == 0;
  }
  // A lazy detach unmount, so the volume is released even if something still holds it; nothing is
  // unmounted if the mount never happened.
  ~TTinyVolume() {
    if (FMounted) {
      ::umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
    }
  }
  bool IsMounted() const { return FMounted; }

private:
  QString FPath;
  bool FMounted = false;
};

TEST_F(SyncZipperTest, FullDiskGivesTheNotEnoughSpaceMessages) {
  TTinyVolume volume(FDir.filePath(u"tiny"_s));
  if (!volume.IsMounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  // Random bytes do not compress: 256 KiB cannot fit in 96 KiB.
  QByteArray noise(256 * 1024, Qt::Uninitialized);
  quint32 seed = 12345;
  for (char& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 24);
  }
  const QString big = WriteFile(FDir.filePath(u"big.dat"_s), noise);
  TSyncZipper zipper;
  const QString onTiny = FDir.filePath(u"tiny/big.tsf"_s);
  try {
    zipper.CompressFile(big, onTiny, u"c"_s);
    FAIL() << "no exception";
  } catch (const ESyncZipError& e) {
    EXPECT_TRUE(e.IsDiskFull());
    // The disk-full message names the archive being created, with two spaces before the
    // explanation and the system's text after "Error Message: ".
    EXPECT_TRUE(e.Message().startsWith(
        u"Cannot create file \"%1\".  Not enough space available.\r\nError Message: "_s.arg(
            onTiny)))
        << e.what();
  }
  // After the failed write the small volume must hold nothing, not even a partial archive.
  EXPECT_TRUE(QDir(FDir.filePath(u"tiny"_s))
                  .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

  // The same content now compressed on the normal disk, so that extracting it onto the small
  // volume runs out of room.
  const QString zip = FDir.filePath(u"big.tsf"_s);
  zipper.CompressFile(big, zip, u"c"_s);
  try {
    zipper.ExtractSyncStream(FDir.filePath(u"tiny"_s), zip);
    FAIL() << "no exception";
  } catch (const ESyncZipError& e) {
    EXPECT_TRUE(e.IsDiskFull());
    // On extraction the message names the archive being read, not the output file.
    EXPECT_TRUE(e.Message().startsWith(
        u"Cannot decompress file \"%1\".  Not enough space available."_s.arg(zip)))
        << e.what();
  }
  EXPECT_TRUE(QDir(FDir.filePath(u"tiny"_s))
                  .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The same failures without a small volume: the file system underneath fails on request.
struct TFailure {
  const char* Name;
  // The cases give -1 here and 0 in the other failure fields when that failure is not wanted.
  qint64 Room = -1;
  int RenameError = 0;
  // Number of renames allowed to succeed before RenameError applies; 1 lets the first through and
  // fails the second.
  int FailRenameAfter = 0;
  int SyncError = 0;
  // Whether the zipper is expected to report a full disk, which also changes the expected message
  // prefix.
  bool DiskFull = false;
  QString Text;  // the system's text of the error
};

// Copies the failure settings into the failing file system; called again before each operation so
// each starts from the same arrangement.
void Arrange(test::TFailingFileSystem& files, const TFailure& failure) {
  files.Room = failure.Room;
  files.RenameError = failure.RenameError;
  files.FailRenameAfter = failure.FailRenameAfter;
  files.SyncError = failure.SyncError;
}

// Three write failures shared by several tests: only 100 bytes of room, a refused rename with
// EACCES, and a failing sync with EIO.
const TFailure WriteFailures[] = {
    {"disk full", 100, 0, 0, 0, true, u"No space left on device"_s},
    {"rename refused", -1, EACCES, 0, 0, false, u"Permission denied"_s},
    {"sync fails", -1, 0, 0, EIO, false, u"Input/output error"_s},
};

TEST_F(SyncZipperTest, FailingWritesLeaveNoHalfWrittenArchive) {
  // An existing target with known content, which a failed compression must leave exactly as it
  // was.
  const QString target = WriteFile(FDir.filePath(u"kept.tsf"_s), "old content");
  const QString zip = MakeSyncFile();
  const QByteArray zipBytes = ReadFile(zip);
  for (const TFailure& failure : WriteFailures) {
    SCOPED_TRACE(failure.Name);
    test::TFailingFileSystem files;
    Arrange(files, failure);
    // Installs the failing file system for the rest of this loop iteration; the archive bytes
    // above were read before it was in place.
    TFileSystemOverride installed(files);
    // A full disk uses its own message and reports IsDiskFull; every other failure is the generic
    // compression error, both ending in the system's text.
    const QString error = (failure.DiskFull ? u"Not enough space available.\r\nError Message: "_s
                                            : u"Error compressing data.\r\nError Message: "_s) +
                          failure.Text;
    try {
      TSyncZipper().CompressFile(FStreamFile, target, FComment.ToText());
      ADD_FAILURE() << "no exception";
    } catch (const ESyncZipError& e) {
      EXPECT_EQ(e.IsDiskFull(), failure.DiskFull);
      // Checked by the end because the disk-full message starts with text naming the file.
      EXPECT_TRUE(e.Message().endsWith(error)) << e.what();
    }
    EXPECT_EQ(ReadFile(target), QByteArray("old content"));
    // Arranged anew because the first operation may already have used up the room or the counters.
    Arrange(files, failure);
    try {
      TSyncZipper().SetZipComment(zip, u"new comment"_s);
      ADD_FAILURE() << "no exception";
    } catch (const ESyncZipError& e) {
      EXPECT_EQ(e.IsDiskFull(), failure.DiskFull);
      EXPECT_TRUE(e.Message().endsWith(error)) << e.what();
    }
    // A failed comment rewrite must leave the archive byte for byte as before.
    EXPECT_TRUE(ReadFile(zip) == zipBytes);
    // No leftover file whose name contains .tsf. is allowed in the fixture directory.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).filter(u".tsf."_s),
              QStringList());
  }
}

TEST_F(SyncZipperTest, FailingExtractionLeavesNothingBehind) {
  const QString single = MakeSyncFile();
  const QString second = WriteFile(FDir.filePath(u"second.dat"_s), "second");
  const QString two = FDir.filePath(u"two.tsf"_s);
  // A two-entry archive, made before any failure is installed, so extraction has two files to
  // write and two renames to do.
  TSyncZipper().CompressFiles({FStreamFile, second}, {}, u"x"_s, two);
  const TFailure failures[] = {
      WriteFailures[0],
      WriteFailures[2],
      // The second of two renames fails: the first file, already in place, is taken away again.
      {"second rename refused", -1, EACCES, 1, 0, false, u"Permission denied"_s},
  };
  for (const TFailure& failure : failures) {
    SCOPED_TRACE(failure.Name);
    const QString out = EmptyDir(u"out-"_s + QString::fromLatin1(failure.Name).replace(u' ', u'-'));
    test::TFailingFileSystem files;
    Arrange(files, failure);
    TFileSystemOverride installed(files);
    try {
      // Extracting both entries under the failure must fail and leave the output directory empty,
      // including the first file if it was already renamed into place.
      TSyncZipper().DecompressFile(out, two);
      ADD_FAILURE() << "no exception";
    } catch (const ESyncZipError& e) {
      EXPECT_EQ(e.IsDiskFull(), failure.DiskFull);
      EXPECT_TRUE(e.Message().endsWith(failure.Text)) << e.what();
    }
    EXPECT_TRUE(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Sync In: a full disk keeps its own error; any other failure is the damaged-file message.
    Arrange(files, failure);
    files.RenameCalls = 0;
    files.FailRenameAfter = 0;
    try {
      TSyncZipper().ExtractSyncStream(out, single);
      ADD_FAILURE() << "no exception";
    } catch (const ESyncZipError& e) {
      // Only a full disk may surface as the zip error during Sync In.
      EXPECT_TRUE(failure.DiskFull) << e.what();
    } catch (const ESyncFileError& e) {
      EXPECT_FALSE(failure.DiskFull);
      // Every other failure becomes the damaged-file message 110.
      EXPECT_EQ(e.MsgNo(), 110);
    }
    EXPECT_TRUE(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
}

// Compressible but not trivial content: lines of numbers, as a backup's data pages look to deflate.
QByteArray BackupLikeContent(qsizetype size) {
  // Lines such as ROW n NAMEm made from a linear congruential sequence, cut to exactly the
  // requested size.
  QByteArray content;
  content.reserve(size);
  quint32 seed = 7;
  while (content.size() < size) {
    seed = seed * 1103515245u + 12345u;
    content.append("ROW " + QByteArray::number(seed % 100000) + " NAME" +
                   QByteArray::number(seed >> 20) + '\n');
  }
  // The last line is cut off wherever size falls, so the length always equals the argument.
  content.truncate(size);
  return content;
}

// Writes `content` in pieces of changing sizes, as the service manager delivers a backup.
bool WriteInPieces(QIODevice& device, const QByteArray& content) {
  // Piece sizes cycle through this list, small, odd and over 1 MiB, the last piece cut to what
  // remains; 2 MiB starts 1, 65535, 4096, 1048579 and so on.
  const qsizetype sizes[] = {1, 65535, 4096, 1024 * 1024 + 3, 17, 60000};
  qsizetype at = 0;
  for (int i = 0; at < content.size(); ++i) {
    const qsizetype piece = std::min(sizes[i % 6], content.size() - at);
    // Stops at the first short or failed write and returns false, leaving the device's error
    // string to explain.
    if (device.write(content.constData() + at, piece) != piece) {
      return false;
    }
    at += piece;
  }
  return true;
}

TEST_F(SyncZipperTest, StreamedEntryMakesArchivesOtherToolsRead) {
  // More content than the queue holds, so the writer has to wait for the compression.
  const QByteArray content = BackupLikeContent(3 * TStreamedZipEntry::QueueLimit + 12345);
  const QByteArray settingsText =
      "[Settings]\r\nGbkZipFileName=database.gbk\r\nSetGuidTitle=Caf\xe9\r\n";
  const QString settings = WriteFile(FDir.filePath(u"INITSYNC.DAT"_s), settingsText);
  // The archive comment is the settings text decoded from windows-1252, é included.
  const QString comment = Win1252ToString(settingsText);
  TSyncZipper zipper;
  const QString work = EmptyDir(u"work"_s);
  std::unique_ptr<TStreamedZipEntry> entry = zipper.StreamEntry(work, u"database.gbk"_s);
  ASSERT_TRUE(WriteInPieces(*entry, content));
  // Finish must succeed once all pieces are written; on failure the device's error string is
  // printed.
  ASSERT_TRUE(entry->Finish()) << entry->errorString().toStdString();
  EXPECT_EQ(entry->ContentSize(), content.size());
  // 0x0077 masks the group and other permission bits; the compressed data file is readable by its
  // owner only.
  EXPECT_EQ(QFile(entry->DataFile()).permissions() & 0x0077, 0);  // no group or other bits
  // The data file holds the compressed backup, so for this repetitive content it is under half the
  // raw size.
  EXPECT_LT(QFileInfo(entry->DataFile()).size(),
            content.size() / 2);  // compressed, not the raw backup

  // One encoded backup serves every copy's file.
  const QString password = QString::fromLatin1(SyncArchivePassword());
  // Two archives from one finished entry show that building an archive does not use it up.
  for (const QString& name : {u"first.tis"_s, u"second.tis"_s}) {
    SCOPED_TRACE(name.toStdString());
    const QString zip = FDir.filePath(name);
    zipper.CompressWithStreamedEntry(*entry, {settings}, comment, zip);
    const QList<TCentralEntry> entries = CentralDirectory(ReadFile(zip));
    ASSERT_EQ(entries.size(), 2);
    // The streamed entry comes first, before the settings file.
    EXPECT_EQ(entries[0].Name, QByteArray("database.gbk"));
    EXPECT_EQ(entries[1].Name, QByteArray("INITSYNC.DAT"));
    for (const TCentralEntry& central : entries) {
      // Both entries, streamed and file-based, are traditionally encrypted and deflated.
      EXPECT_EQ(central.Method, 8);
      EXPECT_EQ(central.Flags & 1, 1);  // encrypted
    }
    // The comment is stored trimmed, dropping the trailing CRLF of the settings text.
    EXPECT_EQ(zipper.GetZipComment(zip), comment.trimmed());
    EXPECT_EQ(RunTool(u"unzip"_s, {u"-tq"_s, u"-P"_s, password, zip}).ExitCode, 0);
    EXPECT_TRUE(RunTool(u"unzip"_s, {u"-p"_s, u"-P"_s, password, zip, u"database.gbk"_s}).Out ==
                content);
    EXPECT_EQ(RunTool(u"7z"_s, {u"x"_s, u"-so"_s, u"-p"_s + password, zip, u"INITSYNC.DAT"_s}).Out,
              settingsText);
    // A wrong password must make unzip's test fail.
    EXPECT_NE(RunTool(u"unzip"_s, {u"-tq"_s, u"-P"_s, u"wrong"_s, zip}).ExitCode, 0);
    const QString out = EmptyDir(u"out-"_s + name);
    EXPECT_EQ(zipper.DecompressFile(out, zip), 2);
    EXPECT_TRUE(ReadFile(out + u"/database.gbk"_s) == content);
  }
}

TEST_F(SyncZipperTest, StreamedEntryFailuresLeaveNoArchive) {
  const QByteArray content = BackupLikeContent(2 * 1024 * 1024);
  const QString settings = WriteFile(FDir.filePath(u"INITSYNC.DAT"_s), "[Settings]\r\n");
  const QString target = WriteFile(FDir.filePath(u"kept.tis"_s), "old content");
  const QString work = EmptyDir(u"work"_s);

  // A producer that stops half-way (the backup failed) leaves an entry that is never finished:
  // dropping it stops the compression, and no archive can be made of it.
  {
    std::unique_ptr<TStreamedZipEntry> abandoned =
        TSyncZipper().StreamEntry(work, u"database.gbk"_s);
    ASSERT_TRUE(WriteInPieces(*abandoned, content.left(1500000)));
    // An unfinished entry cannot go into an archive; the entry is dropped at the end of this
    // block.
    EXPECT_THROW(TSyncZipper().CompressWithStreamedEntry(*abandoned, {settings}, u"c"_s, target),
                 ESyncZipError);
  }
  EXPECT_EQ(ReadFile(target), QByteArray("old content"));

  // The disk fills while the backup is compressed: the failure reaches the writer (a later write
  // or Finish) with the system's text.
  {
    test::TFailingFileSystem files;
    // Room for only 1000 bytes, far less than the compressed backup needs.
    files.Room = 1000;
    TFileSystemOverride installed(files);
    std::unique_ptr<TStreamedZipEntry> entry = TSyncZipper().StreamEntry(work, u"database.gbk"_s);
    const bool written = WriteInPieces(*entry, content);
    // Finish is only called when every write succeeded; either a write or Finish must fail.
    EXPECT_FALSE(written && entry->Finish());
    // The compression failure reaches the writer's error string as the system's text.
    EXPECT_EQ(entry->errorString(), u"No space left on device"_s);
  }

  // A finished entry whose archive cannot be written: the old file stays, no temporary is left.
  std::unique_ptr<TStreamedZipEntry> entry = TSyncZipper().StreamEntry(work, u"database.gbk"_s);
  ASSERT_TRUE(WriteInPieces(*entry, content));
  // A good entry, finished before any failure is installed, reused for each case below.
  ASSERT_TRUE(entry->Finish());
  for (const TFailure& failure : WriteFailures) {
    SCOPED_TRACE(failure.Name);
    test::TFailingFileSystem files;
    Arrange(files, failure);
    TFileSystemOverride installed(files);
    try {
      TSyncZipper().CompressWithStreamedEntry(*entry, {settings}, u"c"_s, target);
      ADD_FAILURE() << "no exception";
    } catch (const ESyncZipError& e) {
      EXPECT_EQ(e.IsDiskFull(), failure.DiskFull);
      EXPECT_TRUE(e.Message().endsWith(failure.Text)) << e.what();
    }
    // The earlier target content survives, and no file whose name contains .tis. is left.
    EXPECT_EQ(ReadFile(target), QByteArray("old content"));
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).filter(u".tis."_s),
              QStringList());
  }
}

// An entry read as it is decrypted and inflated, as the restore of an initial sync file takes its
// backup: the content of a traditionally encrypted entry larger than the queue and of an AES one
// comes out whole and then ends; a wrong password fails a read; a missing entry is refused.
TEST_F(SyncZipperTest, EntryStreamGivesTheContentAsItIsRead) {
  // Reads until read returns 0 at the end or a negative value on failure, keeping the error string
  // in the second case; the bytes read so far are returned either way.
  const auto readAll = [](QIODevice& device, QString& error) {
    QByteArray all;
    char piece[65519];  // what one stdin piece of a restore carries
    for (;;) {
      const qint64 got = device.read(piece, sizeof piece);
      if (got < 0) {
        error = device.errorString();
        return all;
      }
      if (got == 0)
        return all;
      all.append(piece, got);
    }
  };
  // Three times the read stream's queue limit plus an odd tail, so the producer must wait for the
  // reader.
  const QByteArray content = BackupLikeContent(3 * TEntryReadStream::QueueLimit + 12345);
  const QString work = EmptyDir(u"work"_s);
  std::unique_ptr<TStreamedZipEntry> entry = TSyncZipper().StreamEntry(work, u"database.gbk"_s);
  ASSERT_TRUE(WriteInPieces(*entry, content));
  ASSERT_TRUE(entry->Finish());
  const QString settings = WriteFile(FDir.filePath(u"INITSYNC.DAT"_s), "[General]\r\n");
  const QString traditional = FDir.filePath(u"traditional.tis"_s);
  TSyncZipper().CompressWithStreamedEntry(*entry, {settings}, u"c"_s, traditional);
  // The first 100,000 bytes become an AES stored entry in a second archive, to read the other kind
  // of entry.
  const QString backup = WriteFile(FDir.filePath(u"stored.gbk"_s), content.left(100000));
  const QString aes = FDir.filePath(u"aes.tis"_s);
  TSyncZipper().CompressFiles({settings}, {backup}, u"c"_s, aes);

  struct TCase {
    const char* Name;
    QString Zip;
    QString Entry;
    QByteArray Password;
    QByteArray Content;  // empty: the read fails
  };
  const TCase cases[] = {
      {"traditional", traditional, u"database.gbk"_s, SyncArchivePassword(), content},
      {"AES, stored", aes, u"stored.gbk"_s, SyncArchivePassword(), content.left(100000)},
      {"wrong password", traditional, u"database.gbk"_s, "wrong", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The stream is opened with the case's password; a wrong one only fails once reading begins.
    std::unique_ptr<TEntryReadStream> stream = TSyncZipper(c.Password).OpenEntryStream(c.Zip, c.Entry);
    QString error;
    const QByteArray read = readAll(*stream, error);
    // An empty expected content marks the case where reading must fail with the decompression
    // message.
    if (c.Content.isEmpty()) {
      EXPECT_TRUE(error.startsWith(u"Error decompressing data."_s)) << error.toStdString();
    } else {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_TRUE(read == c.Content);
    }
  }
  // The entry lookup here goes by exact name: the upper-case spelling is refused, though the
  // archive holds database.gbk.
  EXPECT_THROW(TSyncZipper().OpenEntryStream(traditional, u"DATABASE.GBK"_s), ESyncZipError);
  // A reader that stops early lets the stream go while its producer still waits for room.
  std::unique_ptr<TEntryReadStream> abandoned =
      TSyncZipper().OpenEntryStream(traditional, u"database.gbk"_s);
  char first[10];
  EXPECT_EQ(abandoned->read(first, sizeof first), 10);
  // Destroying the stream after 10 bytes, with most of the content unread and the producer waiting
  // for room, must return.
  abandoned.reset();
}

// The last piece waits until the producer vouches for the whole: a content found damaged after
// its last byte never reaches its end at the reader.
TEST(EntryReadStreamTest, DamageFoundAtTheEndFailsTheReadOfTheLastPiece) {
  // bothPushed signals that the producer has handed over both pieces; verdict holds the producer
  // back until the test lets it finish.
  std::promise<void> bothPushed;
  std::promise<void> verdict;
  std::shared_future<void> verdictGiven = verdict.get_future().share();
  // The producer hands two pieces to the sink and only then returns its error text, as a check
  // done after the last byte would.
  TEntryReadStream stream([&](const TEntryReadStream::TSink& sink) {
    sink("abc", 3);
    sink("def", 3);
    bothPushed.set_value();
    verdictGiven.wait();
    return u"CRC error"_s;
  });
  bothPushed.get_future().wait();
  char buffer[16];
  // Only the first piece comes out, though the buffer has room for both: the last piece is held
  // until the producer returns.
  EXPECT_EQ(stream.read(buffer, sizeof buffer), 3);
  EXPECT_EQ(QByteArray(buffer, 3), QByteArray("abc"));
  verdict.set_value();
  // The producer's verdict is an error, so the withheld last piece is never delivered and the read
  // fails with -1 and the producer's text.
  EXPECT_EQ(stream.read(buffer, sizeof buffer), -1);
  EXPECT_EQ(stream.errorString(), u"CRC error"_s);
}

}  // namespace
}  // namespace qvpsync
