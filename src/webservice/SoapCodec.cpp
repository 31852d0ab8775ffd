#include "webservice/SoapCodec.h"

#include <vector>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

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
  if (it == values.constEnd()) return empty;
  if (const T* v = std::get_if<T>(&*it)) return *v;
  return empty;
}

}  // namespace

QString TSoapValues::Text(const QString& name) const { return ValueOr(FValues, name, QString()); }
qint32 TSoapValues::Int(const QString& name) const { return ValueOr<qint32>(FValues, name, 0); }
qint64 TSoapValues::Int64(const QString& name) const {
  // An Int64 part may also have been read from an xsd:int value.
  const auto it = FValues.constFind(name);
  if (it != FValues.constEnd()) {
    if (const qint32* v = std::get_if<qint32>(&*it)) return *v;
  }
  return ValueOr<qint64>(FValues, name, 0);
}
bool TSoapValues::Bool(const QString& name) const { return ValueOr(FValues, name, false); }
QByteArray TSoapValues::Bytes(const QString& name) const { return ValueOr(FValues, name, QByteArray()); }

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
    if (end > runStart) w.writeCharacters(text.mid(runStart, end - runStart));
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
    case TSoapType::String: return values.Text(name);
    case TSoapType::Integer: return QString::number(values.Int(name));
    case TSoapType::Int64: return QString::number(values.Int64(name));
    case TSoapType::Boolean: return values.Bool(name) ? u"true"_s : u"false"_s;
    case TSoapType::Bytes: return QString::fromLatin1(values.Bytes(name).toBase64());
  }
  return {};
}

class TEnvelopeWriter {
public:
  TEnvelopeWriter() : FWriter(&FBuffer) {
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
    WriteText(FWriter, ValueText(type, values, name));
    FWriter.writeEndElement();
  }
  QByteArray Finish() {
    FWriter.writeEndDocument();  // closes every open element
    return FBuffer;
  }

private:
  QByteArray FBuffer;
  QXmlStreamWriter FWriter;
};

}  // namespace

QByteArray WriteSoapRequest(const TSoapOperation& operation, const TSoapValues& values) {
  TEnvelopeWriter w;
  w.BeginOperation(operation.Name);
  for (const auto& part : operation.Parts) {
    if (part.IsSent()) w.Part(part.Name, part.Type, values);
  }
  return w.Finish();
}

QByteArray WriteSoapResponse(const TSoapOperation& operation, const TSoapValues& values) {
  TEnvelopeWriter w;
  w.BeginOperation(operation.Name + u"Response"_s);
  if (operation.Result) w.Part(SoapReturnPart, *operation.Result, values);
  for (const auto& part : operation.Parts) {
    if (part.IsReturned()) w.Part(part.Name, part.Type, values);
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

[[noreturn]] void Fail(const QString& message) { throw ESoapFault(SoapClientFault, message); }

struct TQName {
  QString Namespace;
  QString Local;
};

// A pull reader over QXmlStreamReader that keeps the namespace scopes (to resolve xsi:type
// values), counts the depth against the limit and refuses DTDs, so no entity is ever declared.
class TEnvelopeReader {
public:
  TEnvelopeReader(QByteArrayView xml, const TSoapLimits& limits) : FLimits(limits) {
    if (xml.size() > limits.MaxMessageBytes) Fail(u"The message is larger than %1 bytes."_s.arg(limits.MaxMessageBytes));
    FReader.addData(xml.toByteArray());
  }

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
          if (!FReader.isWhitespace()) Fail(u"Unexpected text \"%1\"."_s.arg(FReader.text().left(40)));
          break;
        default:
          break;
      }
    }
  }

  void ExpectStart(const QString& ns, const QString& local) {
    if (NextTag() != QXmlStreamReader::StartElement || FReader.namespaceUri() != ns || FReader.name() != local)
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
    while (FDepth >= depth) Next();
  }

  std::optional<TQName> ResolveAttributeQName(const QString& ns, const QString& name) const {
    const auto attrs = FReader.attributes();
    if (!attrs.hasAttribute(ns, name)) return std::nullopt;
    const QString value = attrs.value(ns, name).toString().trimmed();
    const qsizetype colon = value.indexOf(u':');
    const QString prefix = colon < 0 ? QString() : value.left(colon);
    const QString local = colon < 0 ? value : value.mid(colon + 1);
    for (auto scope = FScopes.rbegin(); scope != FScopes.rend(); ++scope) {
      for (const auto& decl : *scope) {
        if (decl.prefix() == prefix) return TQName{decl.namespaceUri().toString(), local};
      }
    }
    if (prefix.isEmpty()) return TQName{QString(), local};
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
        if (++FDepth > FLimits.MaxDepth) Fail(u"Elements are nested deeper than %1."_s.arg(FLimits.MaxDepth));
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

  QXmlStreamReader FReader;
  TSoapLimits FLimits;
  std::vector<QXmlStreamNamespaceDeclarations> FScopes;
  int FDepth = 0;
  QString FCurrentPart;
};

bool IsAcceptedType(TSoapType expected, const TQName& actual) {
  const bool xsd = actual.Namespace == XsdNamespace;
  switch (expected) {
    case TSoapType::String: return xsd && actual.Local == u"string";
    case TSoapType::Integer: return xsd && actual.Local == u"int";
    case TSoapType::Int64: return xsd && (actual.Local == u"long" || actual.Local == u"int");
    case TSoapType::Boolean: return xsd && actual.Local == u"boolean";
    case TSoapType::Bytes:
      return (xsd && actual.Local == u"base64Binary") ||
             (actual.Namespace == SoapEncodingNamespace && actual.Local == u"base64");
  }
  return false;
}

// Only an optional sign and decimal digits: "12 ", "0x1" or "1e3" are not numbers here.
bool IsStrictInteger(QStringView text) {
  qsizetype i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
  }
  return true;
}

TSoapValue ConvertValue(const QString& part, TSoapType type, const QString& raw) {
  if (type == TSoapType::String) return raw;
  // Every type but string collapses the whitespace around its value.
  const QString text = raw.trimmed();
  bool ok = false;
  switch (type) {
    case TSoapType::Integer:
      if (const auto v = ParseStrictInt32(text)) return *v;
      break;
    case TSoapType::Int64: {
      const qint64 v = IsStrictInteger(text) ? text.toLongLong(&ok, 10) : 0;
      if (ok) return v;
      break;
    }
    case TSoapType::Boolean:
      if (text == u"true" || text == u"1") return true;
      if (text == u"false" || text == u"0") return false;
      break;
    case TSoapType::Bytes: {
      // Chunks are hundreds of kilobytes: one pass into a preallocated buffer.
      QByteArray compact(text.size(), Qt::Uninitialized);
      char* out = compact.data();
      qsizetype used = 0;
      for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\t' || u == u'\r' || u == u'\n') continue;
        if (u > 0x7F) Fail(u"Part %1 is not valid base64."_s.arg(part));
        out[used++] = char(u);
      }
      compact.truncate(used);
      auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
      if (decoded) return std::move(*decoded);
      Fail(u"Part %1 is not valid base64."_s.arg(part));
    }
    case TSoapType::String:
      break;
  }
  Fail(u"Part %1 has the value \"%2\", which is not a valid %3."_s.arg(part, text.left(40), SoapTypeName(type)));
}

TSoapValue EmptyValue(TSoapType type) {
  switch (type) {
    case TSoapType::Integer: return qint32(0);
    case TSoapType::Int64: return qint64(0);
    case TSoapType::Boolean: return false;
    case TSoapType::Bytes: return QByteArray();
    case TSoapType::String: break;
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
    if (!x.namespaceUri().isEmpty()) Fail(u"Part %1 must not be namespace-qualified."_s.arg(name));
    const std::optional<TSoapType> type = typeOf(name);
    if (!type) Fail(u"Unknown part %1."_s.arg(name.left(80)));
    if (values.Contains(name)) Fail(u"Part %1 occurs twice."_s.arg(name));
    if (x.attributes().hasAttribute(u"href"_s) || x.attributes().hasAttribute(u"id"_s))
      Fail(u"Part %1: multi-reference values are not supported."_s.arg(name));
    if (const auto actual = reader.ResolveAttributeQName(XsiNamespace, u"type"_s)) {
      if (!IsAcceptedType(*type, *actual))
        Fail(u"Part %1 has the type %2, expected %3."_s.arg(name, actual->Local, SoapTypeName(*type)));
    }
    const QString nil = x.attributes().value(XsiNamespace, u"nil"_s).toString().trimmed();
    reader.SetCurrentPart(name);
    const QString text = reader.ReadText();
    values.Set(name, nil == u"true" || nil == u"1" ? EmptyValue(*type) : ConvertValue(name, *type, text));
  }
  return values;
}

// Envelope start, an optional header (skipped), the body start.
void ReadUpToBody(TEnvelopeReader& reader) {
  reader.ExpectStart(SoapEnvelopeNamespace, u"Envelope"_s);
  if (reader.NextTag() != QXmlStreamReader::StartElement) Fail(u"The envelope has no body."_s);
  auto& x = reader.Xml();
  if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Header") {
    reader.SkipElement();
    if (reader.NextTag() != QXmlStreamReader::StartElement) Fail(u"The envelope has no body."_s);
  }
  if (x.namespaceUri() != SoapEnvelopeNamespace || x.name() != u"Body") Fail(u"The envelope has no body."_s);
}

// After the operation element: the body, the envelope and the document end, with nothing else.
void ReadToEnd(TEnvelopeReader& reader) {
  if (reader.NextTag() != QXmlStreamReader::EndElement) Fail(u"The body holds more than one element."_s);
  if (reader.NextTag() != QXmlStreamReader::EndElement) Fail(u"Unexpected content after the body."_s);
  if (reader.NextTag() != QXmlStreamReader::EndDocument) Fail(u"Unexpected content after the envelope."_s);
}

[[noreturn]] void ReadFault(TEnvelopeReader& reader) {
  QString code;
  QString text;
  while (reader.NextTag() == QXmlStreamReader::StartElement) {
    const QString name = reader.Xml().name().toString();
    if (name == u"faultcode") {
      code = reader.ReadText().trimmed();
    } else if (name == u"faultstring") {
      text = reader.ReadText();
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
  if (reader.NextTag() != QXmlStreamReader::StartElement) Fail(u"The body holds no operation."_s);
  auto& x = reader.Xml();
  if (x.namespaceUri() != SoapTargetNamespace)
    Fail(u"The operation element is not in the namespace %1."_s.arg(SoapTargetNamespace));
  TSoapRequest request;
  request.Operation = FindSoapOperation(x.name());
  if (!request.Operation) Fail(u"Unknown operation %1."_s.arg(x.name().left(80)));
  const TSoapOperation& op = *request.Operation;
  request.Values = ReadParts(reader, [&](const QString& name) -> std::optional<TSoapType> {
    const TSoapPart* part = op.FindPart(name);
    if (!part || !part->IsSent()) return std::nullopt;
    return part->Type;
  });
  for (const auto& part : op.Parts) {
    if (part.IsSent() && !request.Values.Contains(part.Name))
      Fail(u"Operation %1 lacks the part %2."_s.arg(op.Name, part.Name));
  }
  ReadToEnd(reader);
  return request;
}

TSoapValues ReadSoapResponse(const TSoapOperation& operation, QByteArrayView xml, const TSoapLimits& limits) {
  TEnvelopeReader reader(xml, limits);
  ReadUpToBody(reader);
  if (reader.NextTag() != QXmlStreamReader::StartElement) Fail(u"The body holds no response."_s);
  auto& x = reader.Xml();
  if (x.namespaceUri() == SoapEnvelopeNamespace && x.name() == u"Fault") ReadFault(reader);
  if (x.name() != QString(operation.Name + u"Response"_s))
    Fail(u"Expected the element %1Response, got %2."_s.arg(operation.Name, x.name().left(80)));
  TSoapValues values = ReadParts(reader, [&](const QString& name) -> std::optional<TSoapType> {
    if (name == SoapReturnPart) return operation.Result;
    const TSoapPart* part = operation.FindPart(name);
    if (!part || !part->IsReturned()) return std::nullopt;
    return part->Type;
  });
  ReadToEnd(reader);
  return values;
}

}  // namespace qvpsync
