/*
 * Keeps each message as text and as UTF-8 bytes encoded once; ELogExceptionError adds its message
 * number.
 */
#include "framework/Exception.h"

#include <utility>

namespace qvpsync {

Exception::Exception(QString message) : FMessage(std::move(message)), FWhat(FMessage.toUtf8()) {}

ELogExceptionError::ELogExceptionError(QString message, int msgNo)
    : Exception(std::move(message)), FMsgNo(msgNo) {}

}  // namespace qvpsync
