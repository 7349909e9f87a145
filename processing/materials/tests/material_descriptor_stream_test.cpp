/*
 * Pins the binary form of material descriptor lists by comparing the stream operators' output with
 * bytes built by hand, and by reading such bytes back. A list is a format number 1, a count and
 * the records; a record is a format number 3, the descriptor kind, the origin kind and the
 * origin's texts. The helpers write and read run a list through a fresh QDataStream, while Bytes
 * builds the expected or deliberately broken input without using the operators under test. Reading
 * is lenient, dropping records or origins it does not take, whereas writing throws on null
 * pointers.
 */
#include "processing/materials/material_descriptor_stream.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMetaType>

#include <stdexcept>

namespace {

using namespace Libraries::Materials::Descriptor;

// The form spelled out byte by byte: big-endian 32-bit integers, texts as a byte count followed
// by big-endian UTF-16 units.
struct Bytes {
    // Both appenders return the object itself, so a whole record can be chained in one expression
    // in the order of its fields.
    QByteArray data;
    Bytes& i32(qint32 v) {
        // The conversion to unsigned keeps the bit pattern of negative values: -4 becomes FF FF FF
        // FC, highest byte first.
        for (int shift = 24; shift >= 0; shift -= 8) data.append(char((quint32(v) >> shift) & 0xFF));
        return *this;
    }
    Bytes& text(const std::u16string& s) {
        // The prefix counts bytes, not units: "/F" has two units and gives 00 00 00 04, then 00 2F
        // 00 46.
        i32(qint32(s.size() * 2));
        for (char16_t c : s) {
            data.append(char(c >> 8));
            data.append(char(c & 0xFF));
        }
        return *this;
    }
};

QByteArray write(const MaterialDescriptorListPtr& list) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << list;
    return out;
}

// The start value is what the target holds before reading. Getting the same pointer back shows
// that the reader left it alone; with the default null, a non-null result must have been made by
// the reader.
MaterialDescriptorListPtr read(const QByteArray& bytes, MaterialDescriptorListPtr start = nullptr) {
    QDataStream stream(bytes);
    stream >> start;
    return start;
}

MaterialDescriptorListPtr listOf(std::initializer_list<MaterialDescriptorPtr> items) {
    return std::make_shared<std::vector<MaterialDescriptorPtr>>(items);
}

TEST(MaterialDescriptorStreamTest, MaterialRecordIsByteExactAndReadsBack) {
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->name = L"not written";
    // The name is set only to show that it does not travel: the expected bytes have no place for
    // it, and it reads back empty.
    d->origin = std::make_shared<AxFFileMaterialOrigin>(L"/A/B/x.axf", "Red\xE9\x80");
    const QByteArray bytes = write(listOf({d}));
    // In order: list format, count, record format, kind 0, origin kind 1, path, node name. The
    // name's single bytes E9 and 80 become U+00E9 and U+20AC, as in Windows-1252, so its five
    // characters take ten bytes after the prefix.
    EXPECT_EQ(bytes, Bytes().i32(1).i32(1).i32(3).i32(0).i32(1).text(u"/A/B/x.axf").text(u"Red\u00E9\u20AC").data);

    MaterialDescriptorListPtr back = read(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    // The cast checks that kind 0 is rebuilt as the concrete class, not just as a base object with
    // a matching number.
    const auto* single = dynamic_cast<const SingleMaterialDescriptor*>(back->front().get());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->kind, 0);
    EXPECT_TRUE(single->name.empty());
    // No field of the record carries this flag, yet a material that was read back has it set.
    EXPECT_TRUE(single->inMultiLayered);
    EXPECT_TRUE(single->origin->isEqual(d->origin));
}

TEST(MaterialDescriptorStreamTest, TextsKeepEveryUnit) {
    // Qt's own wide-text conversion drops a leading U+FEFF and replaces lone surrogates; the
    // form carries the units as they are.
    const std::u16string units = {0xFEFF, u'/', 0xD800, u'x', 0xFFFF};
    // Origin kind 0 carries a path and no node name, so the record ends after one text.
    const QByteArray bytes = Bytes().i32(1).i32(1).i32(3).i32(0).i32(0).text(units).data;
    MaterialDescriptorListPtr back = read(bytes);
    ASSERT_EQ(back->size(), 1u);
    const auto* origin = dynamic_cast<const FileOrigin*>(back->front()->origin.get());
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->path, (std::wstring{0xFEFF, L'/', wchar_t(0xD800), L'x', 0xFFFF}));
    // Writing the result again shows that the writer keeps the odd units too, not only the reader.
    EXPECT_EQ(write(back), bytes);
}

TEST(MaterialDescriptorStreamTest, EveryKindAndOrigin) {
    struct Case {
        const char* what;
        MaterialDescriptorPtr written;
        int readKind;  // -1: skipped on reading
        bool readOrigin;
    };
    // Attaches the origin and hands the descriptor back, so that each table row stays a single
    // expression.
    auto with = [](MaterialDescriptorPtr d, std::shared_ptr<MaterialOrigin> o) {
        d->origin = std::move(o);
        return d;
    };
    const Case cases[] = {
        {"catalogue", with(std::make_shared<MaterialCatalogDescriptor>(), std::make_shared<AxFCatalogFileOrigin>(L"/x.axf")), 2, true},
        {"combined", with(std::make_shared<MultiLayeredMaterialDescriptor>(), std::make_shared<AxFMultiLayeredFileOrigin>(L"/x.axf", "D")), 3, true},
        {"layered combined", with(std::make_shared<LayeredCombinedMaterialDescriptor>(), std::make_shared<AxFFileMaterialOrigin>(L"/x.axf", "L")), 4, true},
        {"layer", with(std::make_shared<LayeredPartialMaterialDescriptor>(), std::make_shared<AxFFileMaterialOrigin>(L"/x.axf", "L")), 5, true},
        {"folder", with(std::make_shared<FileSystemFolderDescriptor>(), std::make_shared<FolderOrigin>(L"/F")), -1, false},
        {"material in a folder origin", with(std::make_shared<SingleMaterialDescriptor>(), std::make_shared<FolderOrigin>(L"/F")), 0, false},
        {"without origin", std::make_shared<SingleMaterialDescriptor>(), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Behind every record a second one, so a record that reads too little or too much shows.
        auto marker = with(std::make_shared<MaterialCatalogDescriptor>(), std::make_shared<AxFCatalogFileOrigin>(L"/m.axf"));
        MaterialDescriptorListPtr back = read(write(listOf({c.written, marker})));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), c.readKind < 0 ? 1u : 2u);
        // The marker is last whether or not the record before it was kept, so this holds for lists
        // of one and of two.
        EXPECT_TRUE(back->back()->isEqual(marker.get()));
        if (c.readKind < 0) {
            // With the record skipped, the front element is the marker itself and there is nothing
            // more to compare.
            continue;
        }
        EXPECT_EQ(back->front()->kind, c.readKind);
        // A material whose folder origin is not taken over survives with a null origin, which is
        // why the comparison below is limited to rows that keep theirs.
        EXPECT_EQ(bool(back->front()->origin), c.readOrigin);
        if (c.readOrigin) {
            EXPECT_TRUE(back->front()->isEqual(c.written.get()));
        }
    }
}

TEST(MaterialDescriptorStreamTest, FolderAndCatalogueReadBackAsTheCatalogue) {
    auto folder = std::make_shared<FileSystemFolderDescriptor>();
    folder->origin = std::make_shared<FolderOrigin>(L"/F");
    auto catalogue = std::make_shared<MaterialCatalogDescriptor>();
    catalogue->origin = std::make_shared<AxFCatalogFileOrigin>(L"/F/c.axf");
    const QByteArray bytes = write(listOf({folder, catalogue}));
    // The count of 2 and the complete folder record show that the writer does emit the folder. It
    // is the reader that drops it, leaving one element below.
    EXPECT_TRUE(bytes.startsWith(Bytes().i32(1).i32(2).i32(3).i32(7).i32(4).text(u"/F").data));
    MaterialDescriptorListPtr back = read(bytes);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front()->kind, 2);
}

TEST(MaterialDescriptorStreamTest, ForeignOrBrokenInput) {
    const MaterialDescriptorListPtr before = listOf({});
    // This compares pointers, so even a newly made empty list would fail.
    EXPECT_EQ(read(Bytes().i32(2).i32(0).data, before), before) << "format 2 leaves the target";
    EXPECT_EQ(read(QByteArray(), before), before);

    // A count far beyond what the stream holds ends at the stream's end, not after 2^31 loops.
    MaterialDescriptorListPtr back = read(Bytes().i32(1).i32(0x7FFFFFFF).data);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
    // A negative count yields a new empty list, not a null pointer.
    EXPECT_TRUE(read(Bytes().i32(1).i32(-4).data)->empty());

    // A record of the wrong format: the target of the descriptor reader keeps its value.
    MaterialDescriptorPtr target = std::make_shared<MaterialCatalogDescriptor>();
    const MaterialDescriptorPtr kept = target;
    const QByteArray wrong = Bytes().i32(4).i32(0).i32(1).data;
    QDataStream stream(wrong);
    stream >> target;
    EXPECT_EQ(target, kept);

    // A node name with a character that has no single-byte form: a descriptor without origin.
    const QByteArray wide = Bytes().i32(3).i32(0).i32(1).text(u"/x.axf").text(u"R\u0100").data;
    QDataStream wideStream(wide);
    MaterialDescriptorPtr noOrigin;
    wideStream >> noOrigin;
    ASSERT_TRUE(noOrigin);
    // The path was readable, but the origin is dropped as a whole and not kept with a damaged
    // name.
    EXPECT_FALSE(noOrigin->origin);
}

TEST(MaterialDescriptorStreamTest, WritersRefuseEmptyPointers) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    EXPECT_THROW(stream << MaterialDescriptorPtr(), std::invalid_argument);
    EXPECT_THROW(stream << MaterialDescriptorListPtr(), std::invalid_argument);
    // The null sits behind a valid element, so the list has to be checked to its end before the
    // first byte goes out. Otherwise the header and one record would already be in the output that
    // is expected to be empty below.
    EXPECT_THROW(stream << listOf({std::make_shared<SingleMaterialDescriptor>(), nullptr}), std::invalid_argument);
    EXPECT_TRUE(out.isEmpty()) << "a refused list writes nothing";
}

TEST(MaterialDescriptorStreamTest, MetaTypesCarryTheStreamForm) {
    registerMaterialDescriptorMetaTypes();
    // The second call shows that registering again does no harm.
    registerMaterialDescriptorMetaTypes();
    // Lookup by name finds a type only once it is registered under exactly this spelling,
    // namespaces included.
    const QMetaType single = QMetaType::fromName("Libraries::Materials::Descriptor::MaterialDescriptorPtr");
    const QMetaType list = QMetaType::fromName("Libraries::Materials::Descriptor::MaterialDescriptorListPtr");
    ASSERT_TRUE(single.isValid());
    ASSERT_TRUE(list.isValid());
    EXPECT_EQ(single, QMetaType::fromType<MaterialDescriptorPtr>());
    EXPECT_TRUE(list.hasRegisteredDataStreamOperators());

    auto d = std::make_shared<MaterialCatalogDescriptor>();
    d->origin = std::make_shared<AxFCatalogFileOrigin>(L"/x.axf");
    MaterialDescriptorListPtr source = listOf({d});
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The meta type works on untyped memory, so it gets the address of the shared pointer
        // itself, not of the list behind it.
        ASSERT_TRUE(list.save(out, &source));
    }
    // Saving through the meta type must give the same bytes as the stream operator called
    // directly.
    EXPECT_EQ(bytes, write(source));
    MaterialDescriptorListPtr back;
    QDataStream in(bytes);
    ASSERT_TRUE(list.load(in, &back));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 1u);
}

}  // namespace
