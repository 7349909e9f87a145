/*
 * Fixes the exact texts of the exception classes and the data they carry. The tables run through
 * codes with a constant set of arguments, so each message shows which arguments it uses. Other
 * tests cover an attached Boost filesystem error, the conversion between UTF-8, wide and narrow
 * text, and catching through std::exception. The wide text from getMessage() is the full one,
 * while what() can lose characters.
 */
#include "processing/utils/exceptions.h"

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

namespace Libraries::Basics::Exceptions {
namespace {

namespace fs = boost::filesystem;

TEST(ExceptionsTest, FilesystemMessageTable) {
    struct Row {
        FilesystemExceptionCode code;
        const wchar_t* message;
    };
    // Both paths are passed for each code, yet only FileNotCopied mentions the second. The last
    // two rows show the fallback, which prints the code's number: 0 for Unspecified and 42 for a
    // value without a text of its own.
    const Row rows[] = {
        {FileNotFound, L"The file \"/data/a.txt\" was not found."},
        {FolderNotFound, L"The folder \"/data/a.txt\" was not found."},
        {FileOrFolderNotFound, L"The file or folder \"/data/a.txt\" was not found."},
        {FileWriteProtected, L"The file \"/data/a.txt\" is write protected."},
        {FileNotReadable, L"The file \"/data/a.txt\" could not be read."},
        {FileNotWritable, L"The file \"/data/a.txt\" could not be written."},
        {FileNotCopied, L"The file \"/data/a.txt\" could not be copied to \"/data/b.txt\"."},
        {FileNotDeleted, L"The file \"/data/a.txt\" could not be deleted."},
        {FileOrFolderNotDeleted, L"The file or folder \"/data/a.txt\" could not be deleted."},
        {FolderNotCreated, L"The folder \"/data/a.txt\" could not be created."},
        {FolderNotWritable, L"Cannot write to the folder \"/data/a.txt\"."},
        {NoUniqueFilename, L"No unique filename found for \"/data/a.txt\"."},
        {Unspecified, L"File system exception 0."},
        {static_cast<FilesystemExceptionCode>(42), L"File system exception 42."},
    };
    for (const Row& row : rows) {
        const FilesystemException e(row.code, "/data/a.txt", "/data/b.txt");
        EXPECT_EQ(e.getMessage(), row.message);
        EXPECT_EQ(e.getCode(), row.code);
    }
    const FilesystemException e(FileNotFound, "/data/a.txt");
    EXPECT_STREQ(e.what(), "The file \"/data/a.txt\" was not found.");
    // Without an attached error the pointer is null, so callers have to test it before use.
    EXPECT_EQ(e.getFilesystemError(), nullptr);
}

TEST(ExceptionsTest, AttachedFilesystemError) {
    // The error's paths differ from the path given to the exceptions below, so a message reveals
    // which of them it was built from.
    const fs::filesystem_error error("op", "/x/one", "/x/two",
                                     boost::system::error_code(EACCES, boost::system::system_category()));
    const std::wstring system = L"Permission denied";

    const FilesystemException coded(FolderNotWritable, "/x", &error);
    // With a specific code the exception's own sentence comes first and the system's text is
    // appended. The error's paths stay out of the message and can be reached through
    // getFilesystemError().
    EXPECT_EQ(coded.getMessage(), L"Cannot write to the folder \"/x\". " + system + L".");
    ASSERT_NE(coded.getFilesystemError(), nullptr);
    EXPECT_EQ(coded.getFilesystemError()->path1(), fs::path("/x/one"));

    // Unspecified has no sentence of its own, so the attached error supplies the whole message:
    // the system text followed by the error's paths. The path passed here does not appear.
    const FilesystemException unspecified(Unspecified, "/ignored", &error);
    EXPECT_EQ(unspecified.getMessage(), system + L": \"/x/one\", \"/x/two\"");

    // An error without paths leaves just the system text, with no colon or quotes after it.
    const fs::filesystem_error bare("op", boost::system::error_code(ENOENT, boost::system::system_category()));
    EXPECT_EQ(FilesystemException(Unspecified, "/ignored", &bare).getMessage(), L"No such file or directory");

    // Copies share the attached error.
    const FilesystemException copy = coded;
    // The pointers are compared, not the contents: a copy refers to the very same error object.
    EXPECT_EQ(copy.getFilesystemError(), coded.getFilesystemError());
    EXPECT_STREQ(copy.what(), coded.what());
}

TEST(ExceptionsTest, NarrowTextKeepsLatin1Only) {
    const FilesystemException e(FileNotFound, "/data/é/Ω/\U0001F600");
    EXPECT_EQ(e.getMessage(), L"The file \"/data/é/Ω/\U0001F600\" was not found.");
    // In what(), é fits into the single byte E9, Ω becomes one question mark and U+1F600 two. The
    // result is neither UTF-8 nor reversible, so a path must not be read back from it.
    EXPECT_STREQ(e.what(), "The file \"/data/\xE9/?/??\" was not found.");
}

TEST(ExceptionsTest, AxFMessageTable) {
    struct Row {
        AxFExceptionCode code;
        const wchar_t* message;
    };
    // Material, new name and version are passed for each code as well. "Blue" shows up only in the
    // renaming message and "0.9" only in the version message, so exchanged arguments would be
    // noticed there.
    const Row rows[] = {
        {InvalidAxFFile, L"The file \"/m/f.axf\" is not a valid AxF file."},
        {AxFFileNotCreated, L"The AxF file \"/m/f.axf\" could not be created."},
        {AxFFormatNotSupported, L"The AxF format of the file \"/m/f.axf\" is not supported any more."},
        {AxFVersionNotEditable, L"The AxF file \"/m/f.axf\" has version 0.9. Editing and other manipulations are only "
                                L"supported for AxF file versions 1.0 and above."},
        {MaterialNotFound, L"Material \"Red\" not found in file \"/m/f.axf\"."},
        {NoRepresentationFound, L"No representation found for material \"Red\" in file \"/m/f.axf\"."},
        {MaterialNameExists, L"The material name \"Red\" already exists in the file \"/m/f.axf\"."},
        {MaterialNotAdded, L"The material \"Red\" could not be added to the file \"/m/f.axf\"."},
        {MaterialNotRenamed, L"The material \"Red\" could not be renamed to \"Blue\" in the file \"/m/f.axf\"."},
        {MaterialNotRemoved, L"The material \"Red\" could not be removed from the file \"/m/f.axf\"."},
        {PreviewNotCreated, L"Preview image for \"/m/f.axf\" could not be created."},
        {MeasurementNotAdded, L"A measurement for material \"Red\" could not be added to the file \"/m/f.axf\"."},
        {MeasurementNotModified, L"A measurement for material \"Red\" could not be modified in file \"/m/f.axf\"."},
        {MeasurementNotRemoved, L"A measurement for material \"Red\" could not be removed from the file \"/m/f.axf\"."},
        {static_cast<AxFExceptionCode>(42), L"AxF exception 42."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AxFException(row.code, "/m/f.axf", L"Red", L"Blue", L"0.9").getMessage(), row.message);
}

TEST(ExceptionsTest, OtherKinds) {
    // The prefix belongs to the message alone; getDetail() returns the text as it was given.
    const InternalException internal(L"bad index");
    EXPECT_EQ(internal.getMessage(), L"Internal error: bad index");
    EXPECT_EQ(internal.getDetail(), L"bad index");

    const ExceptionList list({std::make_exception_ptr(std::runtime_error("a")), nullptr});
    EXPECT_STREQ(list.what(), "");
    // The null pointer is kept and counted, so code that rethrows the entries has to check each
    // one first.
    EXPECT_EQ(list.getExceptions().size(), 2u);

    EXPECT_EQ(FileFormatException("", L"XML format error").getMessage(),
              L"The file has an invalid format (XML format error).");
    EXPECT_EQ(FileFormatException("/x.xml", L"").getMessage(), L"The file \"/x.xml\" has an invalid format.");
    // A percent sign in the description must come out unchanged, which would fail if the text were
    // itself used as a format string.
    EXPECT_EQ(FileFormatException("/x.xml", L"50%s").getMessage(),
              L"The file \"/x.xml\" has an invalid format (50%s).");

    Exception plain;
    // Narrow detail text is read as UTF-8: the bytes C3 A9 become the one character é.
    plain.setDetail("caf\xC3\xA9");
    EXPECT_EQ(plain.getDetail(), L"café");
}

TEST(ExceptionsTest, Utf8ToWStringNeverFails) {
    EXPECT_EQ(Libraries::Basics::utf8ToWString("\xC3\xA9"), L"\u00E9");
    // A byte that is not valid UTF-8 becomes the character with the same number, so E9 alone gives
    // U+00E9, the same result as the valid pair C3 A9. The cut-off sequence below keeps its C3 as
    // U+00C3. Different bytes can therefore give equal text.
    EXPECT_EQ(Libraries::Basics::utf8ToWString("\xE9"), L"\u00E9");
    EXPECT_EQ(Libraries::Basics::utf8ToWString("a\xC3"), L"a\u00C3");
}

TEST(ExceptionsTest, CaughtAsStdException) {
    try {
        // Thrown as the derived class and caught by base reference, so the text must come through
        // the virtual what().
        throw FilesystemException(FileNotReadable, "/f");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The file \"/f\" could not be read.");
    }
}

}  // namespace
}  // namespace Libraries::Basics::Exceptions
