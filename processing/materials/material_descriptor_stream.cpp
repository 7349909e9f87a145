/*
 * Turns material descriptors and lists of them into numbered binary records and back. A record
 * holds a format number, the descriptor kind, the origin kind and, if there is an origin, its path
 * and sometimes a node name; a list is its own format number, a count and the records. A
 * descriptor that cannot be read leaves the caller's pointer as it was, while a list skips it and
 * keeps the others. Readers do not throw for bad data themselves, so callers have to look at the
 * pointer and the stream status.
 */
#include "processing/materials/material_descriptor_stream.h"

#include <optional>
#include <stdexcept>
#include <string>

#include <QDataStream>
#include <QMetaType>
#include <QString>

#include "axf/node_names.h"
#include "libs/base/string_conversion.h"


namespace Libraries::Materials::Descriptor {

namespace {

// Readers accept just these exact numbers, so raising one makes data written under the old number
// unreadable.
constexpr qint32 descriptorFormat = 3;
constexpr qint32 listFormat = 1;

// The reader goes by this number and the writer by the origin's class, so both must agree on which
// origins have a node name after the path.
bool hasNodeName(qint32 originKind) { return originKind == 1 || originKind == 2; }

// A kind without a case, such as 1, gives null, and the reader then hands out no descriptor.
MaterialDescriptorPtr makeDescriptorOfKind(qint32 kind) {
    switch (kind) {
    case 0: return std::make_shared<SingleMaterialDescriptor>();
    case 2: return std::make_shared<MaterialCatalogDescriptor>();
    case 3: return std::make_shared<MultiLayeredMaterialDescriptor>();
    case 4: return std::make_shared<LayeredCombinedMaterialDescriptor>();
    case 5: return std::make_shared<LayeredPartialMaterialDescriptor>();
    default: return nullptr;
    }
}

bool readOk(const QDataStream& stream) { return stream.status() == QDataStream::Ok; }

// Unit for unit: Qt's wide conversions drop a leading U+FEFF and replace lone surrogates.
QString toQString(const std::wstring& text) {
    const std::u16string units = ov::to_u16string(text);
    // This constructor copies the units, so the result outlives the local string.
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

std::wstring toWide(const QString& text) {
    return ov::to_wstring(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace

QDataStream& operator<<(QDataStream& stream, const MaterialDescriptorPtr& descriptor) {
    if (!descriptor) throw std::invalid_argument("an empty material descriptor cannot be written to a data stream");
    stream << descriptorFormat << qint32(descriptor->kind);
    const MaterialOrigin* origin = descriptor->origin.get();
    // -1 marks a missing origin. The record then ends after this number, and the reader stops at
    // the same point without making a descriptor.
    stream << qint32(origin ? origin->kind : -1);
    if (!origin) return stream;
    if (const auto* file = dynamic_cast<const FileOrigin*>(origin)) stream << toQString(file->path);
    if (const auto* material = dynamic_cast<const AxFFileMaterialOrigin*>(origin))
        stream << toQString(axf::latin1ToWide(material->nodeName));
    else if (const auto* combined = dynamic_cast<const AxFMultiLayeredFileOrigin*>(origin))
        stream << toQString(axf::latin1ToWide(combined->nodeName));
    return stream;
}

QDataStream& operator>>(QDataStream& stream, MaterialDescriptorPtr& descriptor) {
    qint32 format = 0;
    stream >> format;
    if (!readOk(stream) || format != descriptorFormat) return stream;
    qint32 kind = 0;
    qint32 originKind = -1;
    stream >> kind >> originKind;
    if (!readOk(stream) || originKind < 0) return stream;

    // The origin fields are read whatever the kind, so the next record starts where it should.
    QString path;
    QString nodeName;
    stream >> path;
    if (hasNodeName(originKind)) stream >> nodeName;
    if (!readOk(stream)) return stream;

    MaterialDescriptorPtr created = makeDescriptorOfKind(kind);
    if (!created) return stream;
    const std::wstring widePath = toWide(path);
    if (hasNodeName(originKind)) {
        // A node name that does not fit Windows-1252 does not fail the record: the descriptor is
        // still handed out, but without an origin.
        if (std::optional<std::string> name = axf::tryToWindows1252(toWide(nodeName))) {
            if (originKind == 1)
                created->origin = std::make_shared<AxFFileMaterialOrigin>(widePath, *name);
            else
                created->origin = std::make_shared<AxFMultiLayeredFileOrigin>(widePath, *name);
        }
    } else if (originKind == 0) {
        created->origin = std::make_shared<AxFCatalogFileOrigin>(widePath);
    }
    created->inMultiLayered = true;
    // Assigned last, so the early returns above leave the caller's descriptor untouched.
    descriptor = std::move(created);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const MaterialDescriptorListPtr& list) {
    if (!list) throw std::invalid_argument("an empty material descriptor list cannot be written to a data stream");
    // A separate pass, so that an empty element in the middle throws before anything is written
    // rather than after half a list.
    for (const MaterialDescriptorPtr& descriptor : *list) {
        if (!descriptor)
            throw std::invalid_argument("a material descriptor list with an empty element cannot be written to a data stream");
    }
    stream << listFormat << qint32(list->size());
    for (const MaterialDescriptorPtr& descriptor : *list) stream << descriptor;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, MaterialDescriptorListPtr& list) {
    qint32 format = 0;
    stream >> format;
    if (!readOk(stream) || format != listFormat) return stream;
    // From here on the caller's old list is replaced, so a zero or negative count yields a new
    // empty list.
    list = std::make_shared<std::vector<MaterialDescriptorPtr>>();
    qint32 count = 0;
    stream >> count;
    // The count comes from outside: every record takes bytes, so the stream's end or a read
    // error ends the loop long before a forged count could.
    for (qint32 i = 0; i < count && readOk(stream) && !stream.atEnd(); ++i) {
        // Null for each new record, so a failed read is recognised and left out: a count of 3 with
        // an unsupported kind in the second record gives 2 elements.
        MaterialDescriptorPtr descriptor;
        stream >> descriptor;
        if (descriptor) list->push_back(std::move(descriptor));
    }
    return stream;
}

void registerMaterialDescriptorMetaTypes() {
    qRegisterMetaType<MaterialDescriptorPtr>("Libraries::Materials::Descriptor::MaterialDescriptorPtr");
    qRegisterMetaType<MaterialDescriptorListPtr>("Libraries::Materials::Descriptor::MaterialDescriptorListPtr");
}

}  // namespace Libraries::Materials::Descriptor
