#include "webservice/SoapCodec.h"

#include <QIODevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "webservice/Base64.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

const QString SoapClientFault = u"SOAP-ENV:Client"_s;
const QString SoapServerFault = u"SOAP-ENV:Server"_s;

ESoapFault::ESoapFault(QString faultCode, QString faultString)
    : Exception(std::move(faultString)), FFaultCode(std::move(faultCode)) {}

namespace {

template <typename T>
T ValueOr(const QHash<QString, TSoapValue>& values, const QString& name, T empty) {
  const auto it = values.constFind(name);
  if (it == values.constEnd())
    return empty;
  if (const T* v = std::get_if<T>(&*it))
    return *v;
  return empty;
}

}  // namespace

void TSoapValues::Set(const QString& name, TSoapValue value) {
  FValues.emplace(name, std::move(value));
}

QString TSoapValues::Text(const QString& name) const {
  return ValueOr(FValues, name, QString());
}
qint32 TSoapValues::Int(const QString& name) const {
  return ValueOr<qint32>(FValues, name, 0);
}
qint64 TSoapValues::Int64(const QString& name) const {
  // An Int64 part may also have been read from an xsd:int value.
  const auto it = FValues.constFind(name);
  if (it != FValues.constEnd()) {
    if (const qint32* v = std::get_if<qint32>(&*it))
      return *v;
  }
  return ValueOr<qint64>(FValues, name, 0);
}
bool TSoapValues::Bool(const QString& name) const {
  return ValueOr(FValues, name, false);
}
QByteArray TSoapValues::Bytes(const QString& name) const {
  return ValueOr(FValues, name, QByteArray());
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

bool IsXmlChar(char16_t c) {
  return c == u'\t' || c == u'\n' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// XML readers turn a raw CR into LF, so CR travels as a character reference; characters XML 1.0
// cannot carry at all (control characters) become U+FFFD instead of breaking the message.
void WriteText(QXmlStreamWriter& w, const QString& text) {
  qsizetype runStart = 0;
  const auto flush = [&](qsizetype end) {
    if (end > runStart)
      w.writeCharacters(text.mid(runStart, end - runStart));
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c == u'\r') {
      flush(i);
      w.writeEntityReference(u"#13"_s);
      runStart = i + 1;
    } else if (!IsXmlChar(c)) {
      flush(i);
      w.writeCharacters(QString(QChar(0xFFFD)));
      runStart = i + 1;
    }
  }
  flush(text.size());
}

QString ValueText(TSoapType type, const TSoapValues& values, const QString& name) {
  switch (type) {
    case TSoapType::String:
      return values.Text(name);
    case TSoapType::Integer:
      return QString::number(values.Int(name));
    case TSoapType::Int64:
      return QString::number(values.Int64(name));
    case TSoapType::Boolean:
      return values.Bool(name) ? u"true"_s : u"false"_s;
    case TSoapType::Bytes:
      break;  // written by TEnvelopeWriter::Part itself
  }
  return {};
}

// The message being written, open for direct appends between the XML writer's own writes: the
// writer hands every piece to the device at once and keeps nothing back.
class TAppendDevice final : public QIODevice {
public:
  explicit TAppendDevice(QByteArray& buffer) : FBuffer(buffer) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    FBuffer.append(data, qsizetype(size));
    return size;
  }

private:
  QByteArray& FBuffer;
};

class TEnvelopeWriter {
public:
  TEnvelopeWriter() : FDevice(FBuffer), FWriter(&FDevice) {
    FWriter.writeStartDocument();
    FWriter.writeNamespace(SoapEnvelopeNamespace, u"SOAP-ENV"_s);
    FWriter.writeNamespace(XsdNamespace, u"xsd"_s);
    FWriter.writeNamespace(XsiNamespace, u"xsi"_s);
    FWriter.writeNamespace(SoapEncodingNamespace, u"SOAP-ENC"_s);
    FWriter.writeStartElement(SoapEnvelopeNamespace, u"Envelope"_s);
    FWriter.writeStartElement(SoapEnvelopeNamespace, u"Body"_s);
  }
  QXmlStreamWriter& Xml() { return FWriter; }
  void BeginOperation(const QString& elementName) {
    FWriter.writeNamespace(SoapTargetNamespace, u"NS1"_s);
    FWriter.writeStartElement(SoapTargetNamespace, elementName);
    FWriter.writeAttribute(SoapEnvelopeNamespace, u"encodingStyle"_s, SoapEncodingNamespace);
  }
  void Part(const QString& name, TSoapType type, const TSoapValues& values) {
    FWriter.writeStartElement(name);
    FWriter.writeAttribute(XsiNamespace, u"type"_s, SoapTypeName(type));
    if (type == TSoapType::Bytes) {
      // base64 needs no escaping: it goes straight into the message, without a text copy of it.
      const QByteArray bytes = values.Bytes(name);
      if (!bytes.isEmpty()) {
        FWriter.writeCharacters(QString());  // closes the start tag
        FBuffer.reserve(FBuffer.size() + (bytes.size() + 2) / 3 * 4 + TailReserve);
        AppendBase64(FBuffer, bytes);
      }
    } else {
      WriteText(FWriter, ValueText(type, values, name));
    }
    FWriter.writeEndElement();
  }
  QByteArray Finish() {
    FWriter.writeEndDocument();  // closes every open element
    return FBuffer;
  }

private:
  static constexpr qsizetype TailReserve = 4096;  // the parts and end tags after a large value

  QByteArray FBuffer;
  TAppendDevice FDevice;
  QXmlStreamWriter FWriter;
};

}  // namespace

QByteArray WriteSoapRequest(const TSoapOperation& operation, const TSoapValues& values) {
  TEnvelopeWriter w;
  w.BeginOperation(operation.Name);
  for (const auto& part : operation.Parts) {
    if (part.IsSent())
      w.Part(part.Name, part.Type, values);
  }
  return w.Finish();
}

QByteArray WriteSoapResponse(const TSoapOperation& operation, const TSoapValues& values) {
  TEnvelopeWriter w;
  w.BeginOperation(operation.Name + u"Response"_s);
  if (operation.Result)
    w.Part(SoapReturnPart, *operation.Result, values);
  for (const auto& part : operation.Parts) {
    if (part.IsReturned())
      w.Part(part.Name, part.Type, values);
  }
  return w.Finish();
}

QByteArray WriteSoapFault(const QString& faultCode, const QString& faultString) {
  TEnvelopeWriter w;
  auto& x = w.Xml();
  x.writeStartElement(SoapEnvelopeNamespace, u"Fault"_s);
  x.writeStartElement(u"faultcode"_s);
  WriteText(x, faultCode);
  x.writeEndElement();
  x.writeStartElement(u"faultstring"_s);
  WriteText(x, faultString);
  x.writeEndElement();
  return w.Finish();
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

[[noreturn]] void Fail(const QString& message) {
  throw ESoapFault(SoapClientFault, message);
}

struct TQName {
  QString Namespace;
  QString Local;
};

// A transfer chunk is hundreds of kilobytes of base64 text, and the XML reader would take it
// character by character, turn it into UTF-16 and copy it several times. So such texts are lifted
// out of the message before the reader sees it: every run of base64 characters (whitespace
// allowed) that follows a '>' and ends at the next '<' and holds at least MinLiftedRun of them is
// replaced by a marker "#@N@#", and the value is taken from the original bytes. A run that ends at
// '<' cannot lie in an attribute value, where '<' is not allowed; so it is character data or part
// of a comment, processing instruction or CDATA section, where the marker is just as legal and
// the message reads as before. A message that already holds "#@" anywhere is read whole.
class TLiftedRuns {
public:
  static constexpr qsizetype MinLiftedRun = 1024;

  struct TRun {
    QByteArrayView Text;  // trimmed of whitespace
    bool InnerSpace = false;
  };

  explicit TLiftedRuns(QByteArrayView xml) {
    const auto isSpace = [](unsigned char c) {
      return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    if (xml.size() < MinLiftedRun || HoldsMarkerLeadIn(xml))
      return;
    const auto* p = reinterpret_cast<const unsigned char*>(xml.data());
    const qsizetype n = xml.size();
    qsizetype copied = 0;
    for (qsizetype gt = xml.indexOf('>'); gt >= 0; gt = xml.indexOf('>', gt)) {
      qsizetype i = ++gt;
      qsizetype solid = 0, first = -1, last = -1, spaces = 0;
      while (i < n) {
        const qsizetype from = i;
        i += Base64RunLength(xml.sliced(i));
        if (i > from) {
          if (first < 0)
            first = from;
          last = i - 1;
          solid += i - from;
        }
        if (i == n || !isSpace(p[i]))
          break;
        ++spaces;
        ++i;
      }
      if (i < n && p[i] == '<' && solid >= MinLiftedRun) {
        FSkeleton.append(xml.sliced(copied, gt - copied));
        FSkeleton.append("#@" + QByteArray::number(qsizetype(FRuns.size())) + "@#");
        const qsizetype outer = (first - gt) + (i - 1 - last);
        FRuns.push_back({xml.sliced(first, last + 1 - first), spaces > outer});
        FRaw.push_back(xml.sliced(gt, i - gt));
        copied = i;
      }
      gt = i;
    }
    if (!FRuns.empty())
      FSkeleton.append(xml.sliced(copied));
  }

  bool IsEmpty() const noexcept { return FRuns.empty(); }

  // '#' is rare in a message, so memchr skips over most of it.
  static bool HoldsMarkerLeadIn(QByteArrayView xml) {
    const char* p = xml.data();
    const char* end = p + xml.size();
    while ((p = static_cast<const char*>(std::memchr(p, '#', std::size_t(end - p)))) != nullptr) {
      if (++p < end && *p == '@')
        return true;
    }
    return false;
  }
  const QByteArray& Skeleton() const noexcept { return FSkeleton; }

  // The run that `text` is exactly the marker of, whitespace around it aside.
  const TRun* WholeRun(QStringView text) const {
    text = text.trimmed();
    if (FRuns.empty() || text.size() < 5 || !text.startsWith(u"#@") || !text.endsWith(u"@#"))
      return nullptr;
    const auto k = ParseStrictInt32(text.sliced(2, text.size() - 4));
    return k && *k >= 0 && std::size_t(*k) < FRuns.size() ? &FRuns[std::size_t(*k)] : nullptr;
  }

  // `text` with every marker replaced by its run as the XML reader would have given it: line
  // ends normalized to LF.
  QString Restore(const QString& text) const {
    if (FRuns.empty() || !text.contains(u"#@"))
      return text;
    QString out;
    qsizetype pos = 0;
    for (qsizetype at = text.indexOf(u"#@"); at >= 0; at = text.indexOf(u"#@", pos)) {
      const qsizetype end = text.indexOf(u"@#", at + 2);
      const auto k =
          end < 0 ? std::nullopt : ParseStrictInt32(QStringView(text).sliced(at + 2, end - at - 2));
      if (!k || *k < 0 || std::size_t(*k) >= FRuns.size())
        break;  // not a marker of ours: cannot happen
      out += QStringView(text).sliced(pos, at - pos);
      QString raw = QString::fromLatin1(FRaw[std::size_t(*k)]);
      raw.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
      out += raw;
      pos = end + 2;
    }
    out += QStringView(text).sliced(pos);
    return out;
  }

private:
  QByteArray FSkeleton;
  std::vector<TRun> FRuns;
  std::vector<QByteArrayView> FRaw;  // each run whole, as it stands in the message
};

// A pull reader over QXmlStreamReader that keeps the namespace scopes (to resolve xsi:type
// values), counts the depth against the limit and refuses DTDs, so no entity is ever declared.
// `xml` must outlive the reader: lifted runs are read from it.
class TEnvelopeReader {
public:
  TEnvelopeReader(QByteArrayView xml, const TSoapLimits& limits)
      : FLimits(limits), FLifted(xml.size() > limits.MaxMessageBytes ? QByteArrayView() : xml) {
    if (xml.size() > limits.MaxMessageBytes)
      Fail(u"The message is larger than %1 bytes."_s.arg(limits.MaxMessageBytes));
    FReader.addData(FLifted.IsEmpty() ? xml.toByteArray() : FLifted.Skeleton());
  }

  const TLiftedRuns& Lifted() const noexcept { return FLifted; }

  // The next start or end element; whitespace, comments and processing instructions are skipped.
  QXmlStreamReader::TokenType NextTag() {
    for (;;) {
      const auto token = Next();
      switch (token) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::EndDocument:
          return token;
        case QXmlStreamReader::Characters:
          if (!FReader.isWhitespace())
            Fail(u"Unexpected text \"%1\"."_s.arg(
                FLifted.Restore(FReader.text().toString()).left(40)));
          break;
        default:
          break;
      }
    }
  }

  void ExpectStart(const QString& ns, const QString& local) {
    if (NextTag() != QXmlStreamReader::StartElement || FReader.namespaceUri() != ns ||
        FReader.name() != local)
      Fail(u"Expected element %1 of %2."_s.arg(local, ns));
  }

  // The text content of the current element; a child element is refused.
  QString ReadText() {
    QString text;
    for (;;) {
      const auto token = Next();
      if (token == QXmlStreamReader::Characters) {
        text += FReader.text();
      } else if (token == QXmlStreamReader::EndElement) {
        return text;
      } else if (token == QXmlStreamReader::StartElement) {
        Fail(u"Element %1 may hold text only."_s.arg(FCurrentPart));
      }
    }
  }

  // Skips the rest of the current element (a header, a fault detail).
  void SkipElement() {
    const int depth = FDepth;
    while (FDepth >= depth)
      Next();
  }

  std::optional<TQName> ResolveAttributeQName(const QString& ns, const QString& name) const {
    const auto attrs = FReader.attributes();
    if (!attrs.hasAttribute(ns, name))
      return std::nullopt;
    const QString value = attrs.value(ns, name).toString().trimmed();
    const qsizetype colon = value.indexOf(u':');
    const QString prefix = colon < 0 ? QString() : value.left(colon);
    const QString local = colon < 0 ? value : value.mid(colon + 1);
    for (auto scope = FScopes.rbegin(); scope != FScopes.rend(); ++scope) {
      for (const auto& decl : *scope) {
        if (decl.prefix() == prefix)
          return TQName{decl.namespaceUri().toString(), local};
      }
    }
    if (prefix.isEmpty())
      return TQName{QString(), local};
    Fail(u"Unknown namespace prefix \"%1\" in a type."_s.arg(prefix));
  }

  QXmlStreamReader& Xml() { return FReader; }
  void SetCurrentPart(const QString& name) { FCurrentPart = name; }

private:
  QXmlStreamReader::TokenType Next() {
    const auto token = FReader.readNext();
    switch (token) {
      case QXmlStreamReader::Invalid:
        Fail(u"Malformed XML at line %1, column %2: %3"_s.arg(FReader.lineNumber())
                 .arg(FReader.columnNumber())
                 .arg(FReader.errorString()));
      case QXmlStreamReader::DTD:
        Fail(u"A document type declaration is not allowed."_s);
      case QXmlStreamReader::EntityReference:
        Fail(u"Entity references are not allowed."_s);
      case QXmlStreamReader::StartElement:
        if (++FDepth > FLimits.MaxDepth)
          Fail(u"Elements are nested deeper than %1."_s.arg(FLimits.MaxDepth));
        FScopes.push_back(FReader.namespaceDeclarations());
        break;
      case QXmlStreamReader::EndElement:
        --FDepth;
        FScopes.pop_back();
        break;
      case QXmlStreamReader::EndDocument:
        FDepth = -1;
        break;
      default:
        break;
    }
    return token;
  }

  TSoapLimits FLimits;
  TLiftedRuns FLifted;
  QXmlStreamReader FReader;
  std::vector<QXmlStreamNamespaceDeclarations> FScopes;
  int FDepth = 0;
  QString FCurrentPart;
};

bool IsAcceptedType(TSoapType expected, const TQName& actual) {
  const bool xsd = actual.Namespace == XsdNamespace;
  switch (expected) {
    case TSoapType::String:
      return xsd && actual.Local == u"string";
    case TSoapType::Integer:
      return xsd && actual.Local == u"int";
    case TSoapType::Int64:
      return xsd && (actual.Local == u"long" || actual.Local == u"int");
    case TSoapType::Boolean:
      return xsd && actual.Local == u"boolean";
    case TSoapType::Bytes:
      return (xsd && actual.Local == u"base64Binary") ||
             (actual.Namespace == SoapEncodingNamespace && actual.Local == u"base64");
  }
  return false;
}

// Only an optional sign and decimal digits: "12 ", "0x1" or "1e3" are not numbers here.
bool IsStrictInteger(QStringView text) {
  qsizetype i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    ++i;
  if (i == text.size())
    return false;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9')
      return false;
  }
  return true;
}

// base64 text that may be broken into lines, as some writers send it.
QByteArray DecodeSpacedBase64(const QString& part, QByteArrayView text, bool mayHoldSpace) {
  std::optional<QByteArray> decoded;
  if (mayHoldSpace) {
    QByteArray compact(text.size(), Qt::Uninitialized);
    qsizetype used = 0;
    for (const char c : text) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
        compact[used++] = c;
    }
    compact.truncate(used);
    decoded = DecodeBase64(compact);
  } else {
    decoded = DecodeBase64(text);
  }
  if (!decoded)
    Fail(u"Part %1 is not valid base64."_s.arg(part));
  return std::move(*decoded);
}

TSoapValue ConvertValue(const QString& part, TSoapType type, const QString& raw) {
  if (type == TSoapType::String)
    return raw;
  // Every type but string collapses the whitespace around its value.
  const QString text = raw.trimmed();
  bool ok = false;
  switch (type) {
    case TSoapType::Integer:
      if (const auto v = ParseStrictInt32(text))
        return *v;
      break;
    case TSoapType::Int64: {
      const qint64 v = IsStrictInteger(text) ? text.toLongLong(&ok, 10) : 0;
      if (ok)
        return v;
      break;
    }
    case TSoapType::Boolean:
      if (text == u"true" || text == u"1")
        return true;
      if (text == u"false" || text == u"0")
        return false;
      break;
    case TSoapType::Bytes: {
      for (const QChar c : text) {
        if (c.unicode() > 0x7F)
          Fail(u"Part %1 is not valid base64."_s.arg(part));
      }
      return DecodeSpacedBase64(part, text.toLatin1(), true);
    }
    case TSoapType::String:
      break;
  }
  Fail(u"Part %1 has the value \"%2\", which is not a valid %3."_s.arg(part, text.left(40),
                                                                       SoapTypeName(type)));
}

TSoapValue EmptyValue(TSoapType type) {
  switch (type) {
    case TSoapType::Integer:
      return qint32(0);
    case TSoapType::Int64:
      return qint64(0);
    case TSoapType::Boolean:
      return false;
    case TSoapType::Bytes:
      return QByteArray();
    case TSoapType::String:
      break;
  }
  return QString();
}

// Reads the parts inside an operation element into values. `typeOf` answers the type of an
// allowed part name, or nothing for a part that does not belong there.
template <typename TypeOf>
TSoapValues ReadParts(TEnvelopeReader& reader, TypeOf typeOf) {
  TSoapValues values;
  while (reader.NextTag() == QXmlStreamReader::StartElement) {
    auto& x = reader.Xml();
    const QString name = x.name().toString();
    if (!x.namespaceUri().isEmpty())
      Fail(u"Part %1 must not be namespace-qualified."_s.arg(name));
    const std::optional<TSoapType> type = typeOf(name);
    if (!type)
      Fail(u"Unknown part %1."_s.arg(name.left(80)));
    if (values.Contains(name))
      Fail(u"Part %1 occurs twice."_s.arg(name));
    if (x.attributes().hasAttribute(u"href"_s) || x.attributes().hasAttribute(u"id"_s))
      Fail(u"Part %1: multi-reference values are not supported."_s.arg(name));
    if (const auto actual = reader.ResolveAttributeQName(XsiNamespace, u"type"_s)) {
      if (!IsAcceptedType(*type, *actual))
        Fail(u"Part %1 has the type %2, expected %3."_s.arg(name, actual->Local,
                                                            SoapTypeName(*type)));
    }
    const QString nil = x.attributes().value(XsiNamespace, u"nil"_s).toString().trimmed();
    reader.SetCurrentPart(name);
    const QString text = reader.ReadText();
    if (nil == u"true" || nil == u"1") {
      values.Set(name, EmptyValue(*type));
    } else if (const auto* run =
                   *type == TSoapType::Bytes ? reader.Lifted().WholeRun(text) : nullptr) {
      values.Set(name, DecodeSpacedBase64(name, run->Text, run->InnerSpace));
    } else {
      values.Set(name, ConvertValue(name, *type, reader.Lifted().Restore(text)));
    }
  }
  return values;
}

// Envelope start, an optional header (skipped), the body start.
void ReadUpToBody(TEnvelopeReader& reader) {
  reader.ExpectStart(SoapEnvelopeNamespace, u"Envelope"_s);
  if (reader.NextTag() != QXmlStreamReader::StartElement)
    Fail(u"The envelope has no body."_s);
  auto& x = reader.Xml();
  if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Header") {
    reader.SkipElement();
    if (reader.NextTag() != QXmlStreamReader::StartElement)
      Fail(u"The envelope has no body."_s);
  }
  if (x.namespaceUri() != SoapEnvelopeNamespace || x.name() != u"Body")
    Fail(u"The envelope has no body."_s);
}

// After the operation element: the body, the envelope and the document end, with nothing else.
void ReadToEnd(TEnvelopeReader& reader) {
  if (reader.NextTag() != QXmlStreamReader::EndElement)
    Fail(u"The body holds more than one element."_s);
  if (reader.NextTag() != QXmlStreamReader::EndElement)
    Fail(u"Unexpected content after the body."_s);
  if (reader.NextTag() != QXmlStreamReader::EndDocument)
    Fail(u"Unexpected content after the envelope."_s);
}

[[noreturn]] void ReadFault(TEnvelopeReader& reader) {
  QString code;
  QString text;
  while (reader.NextTag() == QXmlStreamReader::StartElement) {
    const QString name = reader.Xml().name().toString();
    if (name == u"faultcode") {
      code = reader.Lifted().Restore(reader.ReadText()).trimmed();
    } else if (name == u"faultstring") {
      text = reader.Lifted().Restore(reader.ReadText());
    } else {
      reader.SkipElement();
    }
  }
  throw ESoapFault(code, text);
}

}  // namespace

std::optional<qint32> ParseStrictInt32(QStringView text) {
  bool ok = false;
  const qint32 v = IsStrictInteger(text) ? text.toInt(&ok, 10) : 0;
  return ok ? std::optional<qint32>(v) : std::nullopt;
}

TSoapRequest ReadSoapRequest(QByteArrayView xml, const TSoapLimits& limits) {
  TEnvelopeReader reader(xml, limits);
  ReadUpToBody(reader);
  if (reader.NextTag() != QXmlStreamReader::StartElement)
    Fail(u"The body holds no operation."_s);
  auto& x = reader.Xml();
  if (x.namespaceUri() != SoapTargetNamespace)
    Fail(u"The operation element is not in the namespace %1."_s.arg(SoapTargetNamespace));
  TSoapRequest request;
  request.Operation = FindSoapOperation(x.name());
  if (!request.Operation)
    Fail(u"Unknown operation %1."_s.arg(x.name().left(80)));
  const TSoapOperation& op = *request.Operation;
  request.Values = ReadParts(reader, [&](const QString& name) -> std::optional<TSoapType> {
    const TSoapPart* part = op.FindPart(name);
    if (!part || !part->IsSent())
      return std::nullopt;
    return part->Type;
  });
  for (const auto& part : op.Parts) {
    if (part.IsSent() && !request.Values.Contains(part.Name))
      Fail(u"Operation %1 lacks the part %2."_s.arg(op.Name, part.Name));
  }
  ReadToEnd(reader);
  return request;
}

TSoapValues ReadSoapResponse(const TSoapOperation& operation, QByteArrayView xml,
                             const TSoapLimits& limits) {
  TEnvelopeReader reader(xml, limits);
  ReadUpToBody(reader);
  if (reader.NextTag() != QXmlStreamReader::StartElement)
    Fail(u"The body holds no response."_s);
  auto& x = reader.Xml();
  if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Fault")
    ReadFault(reader);
  if (x.name() != QString(operation.Name + u"Response"_s))
    Fail(u"Expected the element %1Response, got %2."_s.arg(operation.Name, x.name().left(80)));
  TSoapValues values = ReadParts(reader, [&](const QString& name) -> std::optional<TSoapType> {
    if (name == SoapReturnPart)
      return operation.Result;
    const TSoapPart* part = operation.FindPart(name);
    if (!part || !part->IsReturned())
      return std::nullopt;
    return part->Type;
  });
  ReadToEnd(reader);
  return values;
}

}  // namespace qvpsync
