// The types that the application's signals carry across queued connections: Qt copies them
// through its meta-type system, so each is declared under its full name here and given its
// alias by registerMetaTypeAliases() before the first connection is made.
#pragma once

#include <exception>

#include <QMetaType>

#include "server/master/master_listeners.h"
#include "server/protocol/records.h"

Q_DECLARE_METATYPE(Distribution::DebugCategory)
Q_DECLARE_METATYPE(Distribution::Protocol::JobParameters)
Q_DECLARE_METATYPE(Distribution::Protocol::JobFinishType)
Q_DECLARE_METATYPE(Distribution::Protocol::LogMessage)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace Distribution {

// "Distribution_DebugCategory", "Distribution_Proto_JobParameters",
// "Distribution_Proto_JobFinishType", "Distribution_Proto_LogMessage", "std_exception_ptr".
void registerMetaTypeAliases();

}  // namespace Distribution
