#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace qvpsync {

// The sync web service's interface as data: the 35 operations with their parts in wire order and
// their exact (irregular) names. The codec, the service and the client all read this one table,
// so a part name or type is written in exactly one place. The wire format is described in
// docs/webservice/soap-contract.md.

// Wire type of a part or a result: xsd:string, xsd:int, xsd:long, xsd:boolean, xsd:base64Binary.
enum class TSoapType { String, Integer, Int64, Boolean, Bytes };

// In parts travel in the request, out parts in the response, in/out parts in both.
enum class TSoapDirection { In, Out, InOut };

struct TSoapPart {
  QString Name;
  TSoapType Type;
  TSoapDirection Direction;

  bool IsSent() const noexcept { return Direction != TSoapDirection::Out; }
  bool IsReturned() const noexcept { return Direction != TSoapDirection::In; }
};

struct TSoapOperation {
  QString Name;
  std::vector<TSoapPart> Parts;
  std::optional<TSoapType> Result;  // travels in the part "return"; none for procedures

  const TSoapPart* FindPart(QStringView name) const noexcept;
};

// "urn:KordoSyncServiceIntf-IKordoSyncService": the namespace of every operation element.
extern const QString SoapTargetNamespace;
extern const QString SoapEnvelopeNamespace;  // SOAP 1.1 envelope
extern const QString SoapEncodingNamespace;  // SOAP 1.1 section 5 encoding
extern const QString XsdNamespace;
extern const QString XsiNamespace;
extern const QString SoapReturnPart;     // "return"
extern const QString SoapServiceName;    // "IKordoSyncServiceservice"
extern const QString SoapPortName;       // "IKordoSyncServicePort"
extern const QString SoapInterfaceName;  // "IKordoSyncService"

// All operations, in the interface's order.
const std::vector<TSoapOperation>& SoapOperations();

// The operation with exactly this name (case-sensitive), or nullptr.
const TSoapOperation* FindSoapOperation(QStringView name) noexcept;

// The SOAPAction header value of an operation: namespace, "#", name.
QString SoapActionFor(QStringView operationName);

// "xsd:int" and so on: the xsi:type text the codec writes for a type.
QString SoapTypeName(TSoapType type);

}  // namespace qvpsync
