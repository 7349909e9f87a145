#include "server/app/meta_types.h"

namespace Distribution {

namespace {

template <class T>
void registerAlias(const char* alias) {
    const QMetaType type = QMetaType::fromType<T>();
    if (QByteArray(type.name()) != QByteArray(alias)) QMetaType::registerNormalizedTypedef(alias, type);
}

}  // namespace

void registerMetaTypeAliases() {
    registerAlias<DebugCategory>("Distribution_DebugCategory");
    registerAlias<Protocol::JobParameters>("Distribution_Proto_JobParameters");
    registerAlias<Protocol::JobFinishType>("Distribution_Proto_JobFinishType");
    registerAlias<Protocol::LogMessage>("Distribution_Proto_LogMessage");
    registerAlias<std::exception_ptr>("std_exception_ptr");
}

}  // namespace Distribution
