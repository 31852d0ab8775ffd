/*
 * Tests the SOAP codec against hand-written golden files and against Qt. Requests and responses
 * are compared through Canonical, which keeps only what a SOAP peer sees, so prefixes and
 * indentation do not matter. The tests cover the operation table, reading each golden message and
 * writing it back, typed values, faults, text round trips, tolerant reading of other writers, and
 * refusal of malformed or hostile requests as client faults. They also cover strict number
 * conversion, base64 decoding in both its table and vector forms, long base64 runs, and size
 * limits.
 */
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <random>

#include <gtest/gtest.h>

#include "support/Printers.h"
#include "webservice/Base64.h"
#include "webservice/SoapCodec.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// QVPSYNC_SOURCE_DIR is a compile-time string, joined to the literal by the preprocessor.
QString GoldenDir() {
  return QStringLiteral(QVPSYNC_SOURCE_DIR "/fixtures/golden/webservice/");
}

// A missing file adds a non-fatal failure and yields empty bytes, so the comparison that follows
// fails too instead of the test stopping.
QByteArray ReadGolden(const QString& name) {
  QFile f(GoldenDir() + name);
  if (!f.open(QIODevice::ReadOnly))
    ADD_FAILURE() << "missing golden file " << name.toStdString();
  return f.readAll();
}

// What a SOAP peer sees of a message, independent of prefixes and indentation: element names with
// their namespaces, attributes (xsi:type resolved to namespace and name) and non-blank text.
QStringList Canonical(const QByteArray& xml) {
  QStringList out;
  QXmlStreamReader r(xml);
  std::vector<QXmlStreamNamespaceDeclarations> scopes;
  QString text;
  // Character data from one element is collected across pieces, such as text next to CDATA, and
  // emitted at the next element boundary. Blank-only text, meaning indentation, is dropped.
  const auto flushText = [&] {
    if (!text.trimmed().isEmpty())
      out << u"text "_s + text;
    text.clear();
  };
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      flushText();
      // Pushed before the attributes are resolved, so a prefix the element declares itself also
      // counts; popped at the matching end.
      scopes.push_back(r.namespaceDeclarations());
      out << u"start {%1}%2"_s.arg(r.namespaceUri(), r.name());
      QStringList attrs;
      for (const auto& a : r.attributes()) {
        QString value = a.value().toString();
        if (a.name() == u"type") {
          // For example, "xs:int" with xs bound to the XML Schema namespace becomes "{that
          // namespace}int", so documents using different prefixes for the same type compare equal.
          const QString prefix = value.section(u':', 0, 0);
          for (auto s = scopes.rbegin(); s != scopes.rend(); ++s) {
            for (const auto& d : *s) {
              if (d.prefix() == prefix)
                value = u"{%1}%2"_s.arg(d.namespaceUri(), value.section(u':', 1));
            }
          }
        }
        attrs << u"attr {%1}%2=%3"_s.arg(a.namespaceUri(), a.name(), value);
      }
      // Attribute order carries no meaning in XML, so it is sorted away.
      attrs.sort();
      out << attrs;
    } else if (r.isEndElement()) {
      flushText();
      scopes.pop_back();
      out << u"end"_s;
    } else if (r.isCharacters()) {
      text += r.text();
    }
  }
  // On a parse error, what was read so far is returned and the error is reported here.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  return out;
}

// The operations the client calls; each has a request and a response written by hand.
const char* const ClientOperations[] = {"Login",
                                        "Logout",
                                        "SyncRequest",
                                        "CreateInitialSyncInRequest",
                                        "IsInitialSyncOutRequestExist",
                                        "RejectSyncRequest",
                                        "RetrieveSyncRequests",
                                        "RetrieveInitialSyncOutRequests",
                                        "RegisterDatabase",
                                        "UpdateInitRequestStatus",
                                        "GetInitialSyncOutRequest",
                                        "UndoDatabaseRegistration",
                                        "UpdateDBGuidInitRequest",
                                        "LinkDatabases",
                                        "LinkUserToDatabase",
                                        "GetUserDescription",
                                        "UploadFileChunk",
                                        "CompleteDownload",
                                        "RetrieveDownloadList",
                                        "RequestUpload",
                                        "RequestDownload",
                                        "DownloadFileChunk",
                                        "FulfillRequest",
                                        "RetrieveRequestInfo",
                                        "CreateLog",
                                        "UpdateNewUnresolvedLog",
                                        "UpdateCurrentUnresolvedLog"};

// The table holds 35 distinct names, of which only the 27 in ClientOperations are checked against
// golden files. Actions are the service namespace, "#" and the name. Lookup is case-sensitive, as
// "login" shows.
TEST(SoapContractTest, TableHasEveryOperationOnceWithItsAction) {
  const auto& ops = SoapOperations();
  EXPECT_EQ(ops.size(), 35u);
  QSet<QString> names;
  for (const auto& op : ops)
    names.insert(op.Name);
  EXPECT_EQ(names.size(), 35);
  EXPECT_EQ(SoapActionFor(u"Login"), u"urn:KordoSyncServiceIntf-IKordoSyncService#Login"_s);
  // The irregular names stay as the interface spells them.
  EXPECT_NE(FindSoapOperation(u"RejectSyncRequest")->FindPart(u"UserName"), nullptr);
  EXPECT_NE(FindSoapOperation(u"DownloadFileChunk")->FindPart(u"SessionId"), nullptr);
  EXPECT_NE(FindSoapOperation(u"RequestUpload")->FindPart(u"FromDBGUID"), nullptr);
  EXPECT_EQ(FindSoapOperation(u"login"), nullptr);
}

// The values read from each golden request are written back, and the result must match the golden
// file canonically. The response is handled the same way through its operation. Writer and reader
// are thus held to the hand-written files, not only to each other.
TEST(SoapCodecTest, ClientOperationsMatchTheirGoldenRequestAndResponse) {
  for (const char* name : ClientOperations) {
    SCOPED_TRACE(name);
    const TSoapOperation* op = FindSoapOperation(QString::fromLatin1(name));
    ASSERT_NE(op, nullptr);

    const QByteArray goldenRequest = ReadGolden(op->Name + u".request.xml"_s);
    const TSoapRequest request = ReadSoapRequest(goldenRequest);
    EXPECT_EQ(request.Operation, op);
    EXPECT_EQ(Canonical(WriteSoapRequest(*op, request.Values)), Canonical(goldenRequest));

    const QByteArray goldenResponse = ReadGolden(op->Name + u".response.xml"_s);
    const TSoapValues response = ReadSoapResponse(*op, goldenResponse);
    EXPECT_EQ(Canonical(WriteSoapResponse(*op, response)), Canonical(goldenResponse));
  }
}

TEST(SoapCodecTest, GoldenValuesAreReadWithTheirTypes) {
  const auto upload = ReadSoapRequest(ReadGolden(u"RequestUpload.request.xml"_s));
  // 5368709120 is beyond 32 bits, so this part must be read as a 64-bit value.
  EXPECT_EQ(upload.Values.Int64(u"FileSize"_s), 5368709120LL);
  EXPECT_EQ(upload.Values.Int(u"StartUpLogNo"_s), 1207);
  EXPECT_EQ(upload.Values.Text(u"FromDBGUID"_s), u"{A1B2C3D4-0001-4000-8000-00000000AAAA}"_s);

  const auto login = ReadSoapRequest(ReadGolden(u"Login.request.xml"_s));
  // The XML special characters in the password come back unescaped.
  EXPECT_EQ(login.Values.Text(u"Password"_s), u"s3cret&<x>"_s);
  // A part that is present with empty content is kept, with empty text.
  EXPECT_TRUE(login.Values.Contains(u"SessionID"_s));
  EXPECT_EQ(login.Values.Text(u"SessionID"_s), QString());

  const auto* chunkOp = FindSoapOperation(u"DownloadFileChunk");
  const auto chunk = ReadSoapResponse(*chunkOp, ReadGolden(u"DownloadFileChunk.response.xml"_s));
  EXPECT_EQ(chunk.Bytes(u"DataFile"_s), QByteArray("\x00\x01\x02\xfd\xfe\xff", 6));
  EXPECT_EQ(chunk.Int(u"return"_s), 1);

  const auto* listOp = FindSoapOperation(u"RetrieveSyncRequests");
  const auto list = ReadSoapResponse(*listOp, ReadGolden(u"RetrieveSyncRequests.response.xml"_s));
  // An XML reader turns a literal CR into LF, so this holds only if the CR reaches the reader as a
  // character reference.
  EXPECT_TRUE(list.Text(u"return"_s).contains(u"0.1.0.0\r\n{"_s));  // CR survives the XML

  const auto* existOp = FindSoapOperation(u"IsInitialSyncOutRequestExist");
  EXPECT_TRUE(ReadSoapResponse(*existOp, ReadGolden(u"IsInitialSyncOutRequestExist.response.xml"_s))
                  .Bool(u"return"_s));
}

// The fault written must match the golden file. Reading that file as any response raises
// ESoapFault with its code and text, instead of returning values.
TEST(SoapCodecTest, FaultIsWrittenAndReadBack) {
  const QByteArray golden = ReadGolden(u"Fault.xml"_s);
  EXPECT_EQ(Canonical(WriteSoapFault(SoapClientFault, u"Unknown operation Frobnicate."_s)),
            Canonical(golden));
  try {
    ReadSoapResponse(*FindSoapOperation(u"Login"), golden);
    FAIL() << "no fault raised";
  } catch (const ESoapFault& e) {
    EXPECT_EQ(e.FaultCode(), SoapClientFault);
    EXPECT_EQ(e.Message(), u"Unknown operation Frobnicate."_s);
  }
}

// CR, tab, non-ASCII characters, a character outside the basic plane, markup characters and a lone
// trailing CR must all round-trip. U+0001 and U+0000 cannot appear in XML 1.0 and come back as
// U+FFFD.
TEST(SoapCodecTest, TextsSurviveTheWireExceptUnrepresentableCharacters) {
  const auto* op = FindSoapOperation(u"CreateLog");
  TSoapValues values;
  values.Set(u"LogDescription"_s, u"a\r\nb\tc \u00e9\U0001F600 <&>\"' \r"_s);
  values.Set(u"SessionLogId"_s, u"x\u0001y\u0000z"_s);
  const auto read = ReadSoapRequest(WriteSoapRequest(*op, values));
  EXPECT_EQ(read.Values.Text(u"LogDescription"_s), u"a\r\nb\tc \u00e9\U0001F600 <&>\"' \r"_s);
  EXPECT_EQ(read.Values.Text(u"SessionLogId"_s), u"x\uFFFDy\uFFFDz"_s);
}

// Uses the prefixes e, xs and xi. prolog goes before the root element and carries XML declarations
// or a DOCTYPE.
QByteArray Envelope(const QByteArray& body, const QByteArray& prolog = {}) {
  return prolog +
         "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/' "
         "xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:xi='http://www.w3.org/2001/XMLSchema-instance'>"
         "<e:Body>" +
         body + "</e:Body></e:Envelope>";
}

QByteArray Logout(const QByteArray& parts) {
  return Envelope("<n:Logout xmlns:n='urn:KordoSyncServiceIntf-IKordoSyncService'>" + parts +
                  "</n:Logout>");
}

// The two parts Logout needs, used to build requests that are otherwise complete.
const QByteArray UserAndSession = "<Username>u</Username><SessionID>s</SessionID>";

// Reads an XML declaration, an unknown header element, an xsi:type on one part only and different
// prefixes, all without a fault.
TEST(SoapCodecTest, AcceptsOtherPrefixesUntypedPartsAndAHeader) {
  const auto r = ReadSoapRequest(
      Envelope(
          "<n:Logout xmlns:n='urn:KordoSyncServiceIntf-IKordoSyncService'><SessionID xi:type='xs:string'>s</SessionID>"
          "<Username>u</Username></n:Logout>",
          "<?xml version='1.0'?>")
          .replace("<e:Body>", "<e:Header><x:a xmlns:x='urn:x'><b/></x:a></e:Header><e:Body>"));
  EXPECT_EQ(r.Operation->Name, u"Logout"_s);
  EXPECT_EQ(r.Values.Text(u"Username"_s), u"u"_s);
}

// For example, Nested(2) is "<a><a></a></a>".
QByteArray Nested(int depth) {
  return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

struct THostileCase {
  const char* Name;
  QByteArray Xml;
};

// Every case must raise ESoapFault with the client code and a message. Any other exception escapes
// the catch and fails the test. The entity c expands to 8 × 7 × 10 = 560 characters inside the
// part.
TEST(SoapCodecTest, HostileOrWrongRequestsGiveAClientFault) {
  const QByteArray laughs =
      "<?xml version='1.0'?><!DOCTYPE e:Envelope [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;'>]>";
  const THostileCase cases[] = {
      {"entity expansion",
       Envelope("<n:Logout xmlns:n='urn:KordoSyncServiceIntf-IKordoSyncService'><Username>&c;"
                "</Username><SessionID>s</SessionID></n:Logout>",
                laughs)},
      {"external entity",
       Envelope("<x/>", "<!DOCTYPE e:Envelope [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>")},
      {"undeclared entity", Logout("<Username>&x;</Username><SessionID>s</SessionID>")},
      {"deep nesting in a part",
       Logout("<Username>" + Nested(100000) + "</Username><SessionID>s</SessionID>")},
      {"deep nesting in a header",
       Envelope("<e:Header>" + Nested(100000) + "</e:Header>").replace("</e:Body><e:Header>", "")},
      {"unknown operation",
       Envelope("<n:Frob xmlns:n='urn:KordoSyncServiceIntf-IKordoSyncService'/>")},
      {"wrong namespace",
       Envelope("<n:Logout xmlns:n='urn:other'>" + UserAndSession + "</n:Logout>")},
      {"unknown part", Logout(UserAndSession + "<Extra>1</Extra>")},
      {"duplicate part", Logout(UserAndSession + "<Username>v</Username>")},
      {"missing part", Logout("<Username>u</Username>")},
      {"out part sent",
       Envelope(
           "<n:GetInitialSyncOutRequest xmlns:n='urn:KordoSyncServiceIntf-IKordoSyncService'>" +
           UserAndSession + "<RecNo>1</RecNo></n:GetInitialSyncOutRequest>")},
      {"qualified part", Logout("<n:Username>u</n:Username><SessionID>s</SessionID>")},
      {"wrong type", Logout("<Username xi:type='xs:int'>1</Username><SessionID>s</SessionID>")},
      {"unknown type prefix",
       Logout("<Username xi:type='q:string'>1</Username><SessionID>s</SessionID>")},
      {"multi-reference", Logout("<Username href='#id1'/><SessionID>s</SessionID>")},
      {"child element in a part", Logout("<Username><b>u</b></Username><SessionID>s</SessionID>")},
      {"text beside parts", Logout("stray" + UserAndSession)},
      {"second body element", Logout(UserAndSession).replace("</e:Body>", "<z/></e:Body>")},
      {"truncated", Logout(UserAndSession).left(120)},
      {"not xml", "\x00\x01\xff garbage"},
      {"empty", ""},
      {"no body", "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'/>"},
      {"soap 1.2 envelope", Logout(UserAndSession)
                                .replace("http://schemas.xmlsoap.org/soap/envelope/",
                                         "http://www.w3.org/2003/05/soap-envelope")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ReadSoapRequest(c.Xml);
      ADD_FAILURE() << "accepted";
    } catch (const ESoapFault& e) {
      EXPECT_EQ(e.FaultCode(), SoapClientFault);
      EXPECT_FALSE(e.Message().isEmpty());
    }
  }
}

// RemoteClientNo is an int part. Blanks around the value collapse and a plus sign is accepted, and
// 2147483647 is the largest value read. Overflow, empty, hex, fraction and inner blanks are
// refused, as is a declared xs:long even when the value fits. A nil part reads as 0.
TEST(SoapCodecTest, ValuesConvertStrictly) {
  const auto request = [](const QByteArray& type, const QByteArray& value) {
    return Envelope("<n:LinkUserToDatabase xmlns:n='urn:KordoSyncServiceIntf-IKordoSyncService'>" +
                    UserAndSession + "<DBGuid>g</DBGuid><RemoteClientNo" + type + ">" + value +
                    "</RemoteClientNo></n:LinkUserToDatabase>");
  };
  struct TCase {
    const char* Name;
    QByteArray Type;
    QByteArray Value;
    // nullopt marks a value that must be refused instead of read.
    std::optional<int> Expected;
  };
  const TCase cases[] = {
      {"plain", "", "17", 17},
      {"blanks collapse", " xi:type='xs:int'", " \n-3 ", -3},
      {"plus sign", "", "+4", 4},
      {"largest", "", "2147483647", 2147483647},
      {"overflow", "", "2147483648", std::nullopt},
      {"empty", "", "", std::nullopt},
      {"hex", "", "0x10", std::nullopt},
      {"fraction", "", "1.0", std::nullopt},
      {"inner blank", "", "1 2", std::nullopt},
      {"long for int", " xi:type='xs:long'", "1", std::nullopt},
      {"nil", " xi:nil='true'", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Expected) {
      EXPECT_EQ(ReadSoapRequest(request(c.Type, c.Value)).Values.Int(u"RemoteClientNo"_s),
                *c.Expected);
    } else {
      EXPECT_THROW(ReadSoapRequest(request(c.Type, c.Value)), ESoapFault);
    }
  }
}

// The codec's own base64 must accept, refuse and produce exactly what Qt's does: other SOAP stacks
// and older copies of this program are read through it. Both ways of converting are checked, the
// table loop and the vector blocks (where the processor has them).
class SoapBase64Test : public ::testing::TestWithParam<bool> {
protected:
  // The previous setting is kept and restored in TearDown, so tests outside this suite see it
  // unchanged.
  void SetUp() override { FBefore = UseVectorBase64(GetParam()); }
  void TearDown() override { UseVectorBase64(FBefore); }

  // nullopt when Qt, told to abort, reports a decoding error, which matches the optional returned
  // by DecodeBase64.
  static std::optional<QByteArray> QtDecode(const QByteArray& text) {
    auto r = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return r ? std::optional<QByteArray>(r.decoded) : std::nullopt;
  }

private:
  bool FBefore = false;
};

// Each test runs twice: false for the table loop, true for the vector blocks.
INSTANTIATE_TEST_SUITE_P(TableAndVector, SoapBase64Test, ::testing::Bool());

TEST_P(SoapBase64Test, AgreesWithQtOnEveryEdgeAndOnRandomText) {
  const auto qtDecode = &QtDecode;
  // Edge texts include missing, extra and mid-text padding, URL-safe characters, a non-ASCII byte,
  // an inner blank and a length not a multiple of four.
  QList<QByteArray> texts = {"",      "Q",     "QQ",       "QQQ",      "QUJD",  "QQ=",
                             "QQ==",  "QUI=",  "QUI==",    "Q===",     "====",  "=",
                             "QQ=A",  "QUJD=", "QUJDQQ==", "QQ==QUJD", "QR==",  "QUJ\xc3",
                             "QU JD", "A-_B",  "AB\0D",    "QUJDQ",    "QUJDQ="};
  // Fixed seeds keep the random texts the same on every run. The alphabet holds two '=' to make
  // padding likelier, plus '!' and a newline outside base64, and lengths run from 0 to 11.
  std::mt19937 random(7);
  const QByteArray alphabet = "ABCZabcz0189+/==!\n";
  for (int i = 0; i < 2000; ++i) {
    QByteArray t;
    for (int n = int(random() % 12); n > 0; --n)
      t += alphabet[int(random() % alphabet.size())];
    texts << t;
  }
  for (const QByteArray& t : texts) {
    SCOPED_TRACE(t.toStdString());
    EXPECT_EQ(DecodeBase64(t), qtDecode(t));
  }
  for (int n = 0; n < 200; ++n) {
    QByteArray data(n, Qt::Uninitialized);
    for (auto& c : data)
      c = char(random());
    // Starting from "x" checks that AppendBase64 appends instead of replacing.
    QByteArray out = "x";
    AppendBase64(out, data);
    EXPECT_EQ(out, "x" + data.toBase64());
    EXPECT_EQ(DecodeBase64(data.toBase64()), data);
  }
}

// A character outside the alphabet is found wherever it stands in a long text, in the middle of a
// block or at its edges, and a run ends exactly before it.
TEST_P(SoapBase64Test, FindsTheOddCharacterAtEveryPosition) {
  std::mt19937 random(11);
  QByteArray data(300, Qt::Uninitialized);
  for (auto& c : data)
    c = char(random());
  // 300 bytes form 100 groups of three, giving 400 characters with no padding.
  const QByteArray text = data.toBase64();  // 400 characters, no padding
  EXPECT_EQ(Base64RunLength(text), text.size());
  // Padding counts as part of a run: 400 plus 2 is 402.
  EXPECT_EQ(Base64RunLength(text + "=="), text.size() + 2);
  // Besides '!', '=', high bytes, blank and NUL, the list holds the URL-safe characters and the
  // neighbours just outside each alphabet range ('@', '[', '`', '{', ':').
  for (const char odd : {'!', '=', '\x80', '\xff', ' ', '\0', '-', '_', ':', '@', '[', '`', '{'}) {
    for (qsizetype at = 0; at < text.size(); ++at) {
      SCOPED_TRACE(testing::Message() << int(odd) << " at " << at);
      QByteArray bad = text;
      bad[at] = odd;
      ASSERT_EQ(DecodeBase64(bad), QtDecode(bad));
      // Putting '=' in the middle does not shorten the run; any other odd character ends the run
      // at its own position.
      ASSERT_EQ(Base64RunLength(bad), odd == '=' ? text.size() : at);
    }
  }
}

// Long base64 runs are taken straight from the message; wherever such a run stands, the message
// must read exactly as an XML reader reads it.
TEST(SoapCodecTest, LongBase64RunsReadAsXmlWhereverTheyStand) {
  // 3000 bytes encode to 4000 characters, long enough to count as a long run.
  QByteArray data(3000, Qt::Uninitialized);
  for (int i = 0; i < data.size(); ++i)
    data[i] = char(i * 31 + 7);
  const QByteArray b64 = data.toBase64();
  const QString b64Text = QString::fromLatin1(b64);
  // DataFile carries the base64 run; ChunkFilename is a text part where a run may also appear.
  const auto chunk = [](const QByteArray& dataFile, const QByteArray& chunkName = "c") {
    return Envelope(
        "<n:UploadFileChunk xmlns:n='urn:KordoSyncServiceIntf-IKordoSyncService'>" +
        UserAndSession +
        "<FromDBGuid>f</FromDBGuid><ToDBGuid>t</ToDBGuid><DownloadNo>1</DownloadNo><ChunkNo>1</ChunkNo>"
        "<DataFile xi:type='xs:base64Binary'>" +
        dataFile + "</DataFile><ChunkFilename>" + chunkName +
        "</ChunkFilename></n:UploadFileChunk>");
  };
  struct TCase {
    const char* Name;
    QByteArray Xml;
    QByteArray Data;
    QString ChunkName;
  };
  // The cases expect blanks and line breaks inside base64 to be skipped, comment content to be
  // ignored while CDATA content counts, and CR LF and a lone CR in text to read as LF. A text that
  // looks like a marker lead-in must be kept as it is, and two runs split by a comment must join
  // into one text.
  const TCase cases[] = {
      {"plain", chunk(b64), data, u"c"_s},
      {"wrapped with CR LF and indented",
       chunk("\r\n  " + b64.left(1500) + "\r\n  " + b64.mid(1500) + "\n"), data, u"c"_s},
      {"beside a comment and CDATA",
       chunk("<!--" + b64 + "-->" + b64.left(1200) + "<![CDATA[" + b64.mid(1200) + "]]>"), data,
       u"c"_s},
      {"in a text part, line ends normalized",
       chunk(b64, "x>" + b64.left(1500) + "\r\n" + b64.mid(1500) + "\r"), data,
       u"x>"_s + b64Text.left(1500) + u"\n"_s + b64Text.mid(1500) + u"\n"_s},
      {"message holding the marker lead-in", chunk(b64, "#@0@#"), data, u"#@0@#"_s},
      {"two runs in one text", chunk(b64, b64.left(1100) + "<!--c-->" + b64.mid(1100)), data,
       b64Text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto read = ReadSoapRequest(c.Xml);
    EXPECT_EQ(read.Values.Bytes(u"DataFile"_s), c.Data);
    EXPECT_EQ(read.Values.Text(u"ChunkFilename"_s), c.ChunkName);
  }
  // A run where no text may stand is refused, and the message quotes the text, not a marker.
  try {
    // Text before the parts of Logout is refused, and the fault must quote the first 20 characters
    // of that text.
    ReadSoapRequest(Logout(b64 + UserAndSession));
    ADD_FAILURE() << "accepted";
  } catch (const ESoapFault& e) {
    EXPECT_TRUE(e.Message().contains(b64Text.left(20))) << e.Message().toStdString();
  }
  // A '=' in the middle of the data is refused, as is a run in a part that also holds a child
  // element.
  EXPECT_THROW(ReadSoapRequest(chunk(b64.left(1500) + "=" + b64.mid(1500))), ESoapFault);
  EXPECT_THROW(
      ReadSoapRequest(Logout("<Username>" + b64 + "<b/></Username><SessionID>s</SessionID>")),
      ESoapFault);
}

TEST(SoapCodecTest, Base64AndSizeLimits) {
  const auto* op = FindSoapOperation(u"UploadFileChunk");
  TSoapValues values;
  // 300000 bytes encode to 400000 characters.
  QByteArray data(300000, '\0');
  for (int i = 0; i < data.size(); ++i)
    data[i] = char(i * 7);
  values.Set(u"DataFile"_s, data);
  const QByteArray xml = WriteSoapRequest(*op, values);
  EXPECT_EQ(ReadSoapRequest(xml).Values.Bytes(u"DataFile"_s), data);

  // Line-wrapped base64 as some writers send it is accepted.
  QByteArray wrapped = xml;
  // Only the first 76-character line is broken, with CR LF and a blank, as a line-wrapping writer
  // would do.
  wrapped.replace(data.toBase64().left(76), data.toBase64().left(76) + "\r\n ");
  EXPECT_EQ(ReadSoapRequest(wrapped).Values.Bytes(u"DataFile"_s), data);

  QByteArray bad = xml;
  // The first 8 characters are replaced with ones outside the alphabet.
  bad.replace(data.toBase64().left(8), "!!!!!!!!");
  EXPECT_THROW(ReadSoapRequest(bad), ESoapFault);

  TSoapLimits small;
  // A message one byte over MaxMessageBytes is refused.
  small.MaxMessageBytes = xml.size() - 1;
  EXPECT_THROW(ReadSoapRequest(xml, small), ESoapFault);
}

}  // namespace
}  // namespace qvpsync
