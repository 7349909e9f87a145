// The descriptor-list reader over arbitrary bytes: it must end, never crash, and whatever it
// reads with an origin must write and read back to the same kinds and origins.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include "processing/materials/material_descriptor_stream.h"

using namespace Libraries::Materials::Descriptor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QDataStream in(bytes);
    MaterialDescriptorListPtr list;
    in >> list;
    if (!list) return 0;

    QByteArray again;
    {
        QDataStream out(&again, QIODevice::WriteOnly);
        out << list;
    }
    QDataStream reread(again);
    MaterialDescriptorListPtr back;
    reread >> back;
    // A descriptor read without origin writes as a record without origin, which reads as
    // nothing: only those with an origin come back, in order.
    std::vector<MaterialDescriptorPtr> expected;
    for (const MaterialDescriptorPtr& d : *list) {
        if (d->origin) expected.push_back(d);
    }
    if (!back || back->size() != expected.size()) std::abort();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MaterialDescriptor& a = *expected[i];
        const MaterialDescriptor& b = *(*back)[i];
        if (a.kind != b.kind || !b.origin || !a.isEqual(&b)) std::abort();
    }
    return 0;
}
