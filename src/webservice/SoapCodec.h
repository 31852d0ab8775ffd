#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <optional>
#include <variant>

#include "base/Exception.h"
#include "webservice/SoapContract.h"

namespace qvpsync {

// RPC/encoded SOAP 1.1 messages of the sync web service, read and written from the operation
// table. The layout (prefixes, where out parts go, the fault) is in
// docs/webservice/soap-contract.md.

using TSoapValue = std::variant<QString, qint32, qint64, bool, QByteArray>;

// The parts of one request or response by name; the result is the part "return".
class TSoapValues {
public:
  // Out of line: inlined into callers, the optimiser of a release build warns falsely about the
  // variant's copy inside the hash.
  void Set(const QString& name, TSoapValue value);
  bool Contains(const QString& name) const { return FValues.contains(name); }
  // A missing part, or one of another type, reads as the empty value of the type asked for.
  QString Text(const QString& name) const;
  qint32 Int(const QString& name) const;
  qint64 Int64(const QString& name) const;
  bool Bool(const QString& name) const;
  QByteArray Bytes(const QString& name) const;
  const QHash<QString, TSoapValue>& All() const noexcept { return FValues; }

private:
  QHash<QString, TSoapValue> FValues;
};

// A SOAP fault, received from the other side or raised for a message that cannot be read.
// FaultCode is "SOAP-ENV:Client" for a bad message, "SOAP-ENV:Server" for the service's own
// failure, or whatever a received fault said.
class ESoapFault : public Exception {
public:
  ESoapFault(QString faultCode, QString faultString);
  const QString& FaultCode() const noexcept { return FFaultCode; }

private:
  QString FFaultCode;
};

extern const QString SoapClientFault;  // "SOAP-ENV:Client"
extern const QString SoapServerFault;  // "SOAP-ENV:Server"

// Bounds of what a reader accepts; everything beyond them is a fault, never an allocation.
struct TSoapLimits {
  int MaxDepth = 16;  // element nesting, envelope included
  qsizetype MaxMessageBytes = 64 * 1024 * 1024;
};

// A request: every in and in/out part of the operation, in its order; missing values are written
// as the empty value of their type.
QByteArray WriteSoapRequest(const TSoapOperation& operation, const TSoapValues& values);

// A response: "return" first (when the operation has a result), then the out and in/out parts in
// the operation's order.
QByteArray WriteSoapResponse(const TSoapOperation& operation, const TSoapValues& values);

QByteArray WriteSoapFault(const QString& faultCode, const QString& faultString);

struct TSoapRequest {
  const TSoapOperation* Operation = nullptr;
  TSoapValues Values;
};

// Reads a request of any operation of the table. Every in part must be there, each at most once;
// an unknown part, a wrong xsi:type, a value that does not convert, a DTD, nesting deeper than
// the limit or malformed XML raises ESoapFault (SoapClientFault).
TSoapRequest ReadSoapRequest(QByteArrayView xml, const TSoapLimits& limits = {});

// Reads the response to `operation`. A fault in the body is raised as ESoapFault with its code and
// string; a malformed response raises ESoapFault(SoapClientFault, ...). Missing out parts read as
// empty values.
TSoapValues ReadSoapResponse(const TSoapOperation& operation, QByteArrayView xml,
                             const TSoapLimits& limits = {});

// An optional sign and decimal digits only, within 32 bits: "12 ", "0x1" or "1e3" are no numbers.
std::optional<qint32> ParseStrictInt32(QStringView text);

}  // namespace qvpsync
