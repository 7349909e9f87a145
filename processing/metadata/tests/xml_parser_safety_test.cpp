// What hostile XML cannot make the parser do: open a connection to an address the document
// names, read a local file into the document, or spend its time expanding nested entities.
// The network cases run a small HTTP listener of ours on loopback that answers every request,
// so a parser that did connect fails the test quickly instead of hanging.
#include "processing/metadata/xml_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "libs/base/tests/temp_folder.h"

namespace {

using KORVELT::XmlDocPtr;
namespace xml = KORVELT::xml;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Datagrams are cut to the discovery server's receive buffer.
constexpr std::size_t kDatagramBytes = 2000;

// Counts connections on 127.0.0.1 and answers each with a tiny HTTP response.
class LoopbackHttpListener {
public:
    // The steps depend on their order: port_ and the non-blocking flag are set before the thread
    // starts, because serve() and acceptOne() rely on both descriptor and flag from their first
    // pass. A failure on the way closes the descriptor itself, since a constructor that throws
    // gets no destructor call.
    LoopbackHttpListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The address still holds port 0 here, so the kernel picks a free port and tests running
        // side by side do not collide. getsockname then writes the chosen port back into the same
        // struct.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { serve(); });
    }

    // Joins the thread before closing the descriptor, so serve() never polls a number that is
    // closed or already reused for something else.
    ~LoopbackHttpListener() {
        stop();
        ::close(fd_);
    }

    int port() const { return port_; }

    // Stops serving and takes in whatever still waits in the backlog, so a connection made
    // just before is counted.
    int connectionsAfterStop() {
        stop();
        // Runs only after the join, so one thread at a time accepts. The loop ends because the
        // listening socket is non-blocking: with an empty backlog accept4 fails at once instead of
        // waiting.
        while (acceptOne()) {
        }
        return connections_;
    }

private:
    // May run twice, first from connectionsAfterStop() and again from the destructor; the
    // joinable() check turns the second call into a no-op.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    void serve() {
        while (!stopping_) {
            // The 20 ms timeout bounds how long an idle loop takes to notice stopping_. Without a
            // timeout, stop() would wait in join() until somebody connected.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) acceptOne();
        }
    }

    bool acceptOne() {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        // Counted before any data is exchanged, so a client that connects and sends nothing still
        // shows up in the total.
        ++connections_;
        char request[2048];
        pollfd p{client, POLLIN, 0};
        // Waits at most a second for a request and ignores what it says. Reading it before the
        // close matters, because closing a socket with unread input can reset the connection and
        // lose the reply.
        if (::poll(&p, 1, 1000) > 0) (void)::recv(client, request, sizeof(request), 0);
        // The body is the marker the tests search for, and its six characters match the
        // Content-Length. The send leaves out the array's terminating null, and MSG_NOSIGNAL keeps
        // a client that has already hung up from killing the test process with SIGPIPE.
        static const char reply[] =
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nLEAKED";
        (void)::send(client, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
        ::close(client);
        return true;
    }

    int fd_ = -1;
    int port_ = 0;
    // Set by the test thread and read by the serving thread, hence atomic.
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as an empty one would match at every position and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Everything the document yields as text: the root's text content and its attribute values.
std::string visibleText(const XmlDocPtr& doc) {
    const xercesc::DOMElement* root = xml::getRootElement(doc);
    std::wstring text = xml::toWString(root->getTextContent());
    std::vector<std::wstring> names;
    xml::getAttributeNames(root, names);
    // The values follow the order getAttributeNames() delivers, which need not be the document's.
    // Expected texts are therefore spelled out only for elements with at most one attribute.
    for (const std::wstring& name : names) text += L"|" + xml::getAttribute(root, name, L"");
    // Narrows each wide character to a single char, which keeps the text intact only for ASCII;
    // the documents in these tests contain nothing else.
    return std::string(text.begin(), text.end());
}

// The outcome of parsing `text`: the visible text when it parsed, else the error message.
struct Outcome {
    bool parsed = false;
    std::string text;
};

Outcome parse(const std::string& text) {
    Outcome outcome;
    try {
        // The flag is set last, so an exception from the parse or from visibleText() leaves parsed
        // false. Exceptions not derived from std::runtime_error are not caught and fail the
        // calling test.
        outcome.text = visibleText(xml::parseXmlString(text));
        outcome.parsed = true;
    } catch (const std::runtime_error& e) {
        outcome.text = e.what();
    }
    return outcome;
}

// The nested-entity document: ten levels of ten references each, small enough for a datagram.
std::string entityBomb(bool inAttribute) {
    std::string text = "<!DOCTYPE detect [<!ENTITY a0 \"lol\">";
    // References inside an entity value stay unexpanded when it is declared, so the cost arises
    // only at the single &a10; in the body. Fully expanded, that would be 10^10 copies of "lol",
    // or 30 billion characters, from a document of about 600 bytes.
    for (int level = 1; level <= 10; ++level) {
        text += "<!ENTITY a" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) text += "&a" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    text += inAttribute ? "]><detect type=\"&a10;\"/>" : "]><detect>&a10;</detect>";
    return text;
}

TEST(XmlParserSafety, NamedAddressesAreNeverContacted) {
    struct Row {
        const char* name;
        const char* document;
        // Expected result of the parse. Rows that point a DTD or an entity at an address must be
        // refused; schema locations and XInclude elements are accepted as plain markup and simply
        // not followed.
        bool parses;
    };
    const Row rows[] = {
        {"external DTD", "<!DOCTYPE detect SYSTEM \"http://127.0.0.1:PORT/x.dtd\"><detect type=\"slave\"/>", false},
        {"public DTD",
         "<!DOCTYPE detect PUBLIC \"-//X//DTD X//EN\" \"http://127.0.0.1:PORT/p.dtd\"><detect/>", false},
        {"DTD with internal subset",
         "<!DOCTYPE detect SYSTEM \"http://127.0.0.1:PORT/x.dtd\" [<!ELEMENT detect EMPTY>]><detect/>", false},
        {"external entity",
         "<!DOCTYPE detect [<!ENTITY e SYSTEM \"http://127.0.0.1:PORT/e\">]><detect>&e;</detect>", false},
        {"external parameter entity",
         "<!DOCTYPE detect [<!ENTITY % p SYSTEM \"http://127.0.0.1:PORT/p\"> %p;]><detect/>", false},
        {"schema location",
         "<detect xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"http://127.0.0.1:PORT/s.xsd\"/>",
         true},
        {"XInclude",
         "<detect xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"http://127.0.0.1:PORT/i\"/>"
         "</detect>",
         true},
    };
    for (const Row& row : rows) {
        // A fresh listener for each row ties a counted connection to the document that caused it.
        // Its port is known only now, which is why the table carries the placeholder PORT.
        LoopbackHttpListener listener;
        const std::string document = replaceAll(row.document, "PORT", std::to_string(listener.port()));
        const Outcome outcome = parse(document);
        // Asked only after parse() has returned, since the call stops the listener and a later
        // connection would go unanswered.
        EXPECT_EQ(listener.connectionsAfterStop(), 0) << row.name;
        EXPECT_THAT(outcome.text, ::testing::Not(HasSubstr("LEAKED"))) << row.name;
        EXPECT_EQ(outcome.parsed, row.parses) << row.name << ": " << outcome.text;
        if (!outcome.parsed) {
            EXPECT_THAT(outcome.text, StartsWith("Error parsing XML: ")) << row.name;
        }
    }
}

// Moves the whole process into a temporary folder holding the secret file, so tests of this
// fixture must not share a process with threads that rely on the working folder. TearDown() moves
// back before folder_ is destroyed, as members outlive that call.
class XmlParserFileEntities : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.write("secret.txt", kSecret);
        original_ = std::filesystem::current_path();
        // Relative system ids resolve against the working folder.
        std::filesystem::current_path(folder_.path());
    }
    void TearDown() override { std::filesystem::current_path(original_); }

    static constexpr const char* kSecret = "SECRET-4711";
    ov::test::TempFolder folder_;
    std::filesystem::path original_;
};

TEST_F(XmlParserFileEntities, AreNotRead) {
    const std::string absolute = (folder_ / "secret.txt").string();
    // Four spellings of the same file: a file URL, an absolute path and two relative ones that
    // only work from the fixture's folder. Each is tried as an entity and as a DTD, giving eight
    // parses.
    const std::string ids[] = {"file://" + absolute, absolute, "secret.txt", "./secret.txt"};
    for (const std::string& id : ids) {
        const std::string entity = "<!DOCTYPE detect [<!ENTITY e SYSTEM \"" + id + "\">]><detect>&e;</detect>";
        const std::string dtd = "<!DOCTYPE detect SYSTEM \"" + id + "\"><detect/>";
        for (const std::string& document : {entity, dtd}) {
            const Outcome outcome = parse(document);
            EXPECT_FALSE(outcome.parsed) << document;
            EXPECT_THAT(outcome.text, StartsWith("Error parsing XML: ")) << document;
            // On a refusal outcome.text is the error message, so this also catches a parser that
            // reads the file and quotes a piece of it in its complaint.
            EXPECT_THAT(outcome.text, ::testing::Not(HasSubstr(kSecret))) << document;
        }
    }
}

TEST(XmlParserSafety, NestedEntitiesFailAtTheLimit) {
    for (bool inAttribute : {false, true}) {
        const std::string bomb = entityBomb(inAttribute);
        ASSERT_LE(bomb.size(), kDatagramBytes);
        const Outcome outcome = parse(bomb);
        EXPECT_FALSE(outcome.parsed);
        EXPECT_THAT(outcome.text, StartsWith("Error parsing XML: "));
        // Asks for the wording of the expansion count, so a refusal for another reason, such as
        // the limit on expanded text, does not pass for this one.
        EXPECT_THAT(outcome.text, HasSubstr("entity expansions"));
    }

    // Up to the limit, internal entities still expand.
    auto references = [](std::size_t count) {
        std::string text = "<!DOCTYPE detect [<!ENTITY v \"7\">]><detect>";
        for (std::size_t i = 0; i < count; ++i) text += "&v;";
        return text + "</detect>";
    };
    // Each reference yields exactly one character, so the length of the result equals the number
    // of expansions. Limit and limit + 1 together pin the boundary: the first must parse in full,
    // the second must fail.
    const Outcome atLimit = parse(references(xml::kEntityExpansionLimit));
    EXPECT_TRUE(atLimit.parsed) << atLimit.text;
    EXPECT_EQ(atLimit.text, std::string(xml::kEntityExpansionLimit, '7'));
    EXPECT_FALSE(parse(references(xml::kEntityExpansionLimit + 1)).parsed);
}

TEST(XmlParserSafety, DiscoveryElementsStillParse) {
    struct Row {
        std::string name;
        std::string document;
        const char* text;  // visible text: content, then "|" and each attribute value
    };
    std::string ampersands;
    // The loop includes the limit itself and so writes one reference more than declared entities
    // are allowed. The row using it parses only if &amp; stays out of the count.
    for (std::size_t i = 0; i <= xml::kEntityExpansionLimit; ++i) ampersands += "&amp;";
    // Later checks pick rows 2 and 6 by index, so a row inserted above them shifts what they test.
    // A null text skips the comparison in the loop; those two rows are checked separately below.
    const Row rows[] = {
        {"detect", "<detect/>", ""},
        {"detect with filter", "<detect filter=\"lab\"/>", "|lab"},
        {"announce",
         "<announce identifier=\"0f8fad5b-d9cb-469f-a165-70867728950e\" notification-port=\"56001\" "
         "rpc-port=\"56000\" type=\"slave\" version=\"7\"/>",
         nullptr},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><detect type=\"slave\"/>", "|slave"},
        {"invalid against its own DTD", "<!DOCTYPE detect [<!ELEMENT detect (#PCDATA)>]><detect x=\"1\">t<y/></detect>",
         "t|1"},
        {"internal entity", "<!DOCTYPE detect [<!ENTITY v \"7\">]><detect version=\"&v;\"/>", "|7"},
        {"predefined entities are not counted", "<detect a=\"" + ampersands + "\"/>", nullptr},
    };
    for (const Row& row : rows) {
        const Outcome outcome = parse(row.document);
        ASSERT_TRUE(outcome.parsed) << row.name << ": " << outcome.text;
        if (row.text != nullptr) {
            EXPECT_EQ(outcome.text, row.text) << row.name;
        }
    }
    EXPECT_EQ(parse(rows[6].document).text, "|" + std::string(xml::kEntityExpansionLimit + 1, '&'));

    const XmlDocPtr announce = xml::parseXmlString(rows[2].document);
    const xercesc::DOMElement* root = xml::getRootElement(announce);
    EXPECT_EQ(xml::getTagName(root), L"announce");
    std::vector<std::wstring> names;
    xml::getAttributeNames(root, names);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(L"identifier", L"notification-port", L"rpc-port",
                                                       L"type", L"version"));
    EXPECT_EQ(xml::getAttribute(root, L"rpc-port", L""), L"56000");
}

// Readers that drive a parser themselves (the element reader parses UTF-16 text with its own
// error handler) get the same refusals from createParser.
TEST(XmlParserSafety, CreatedParsersRefuseToo) {
    LoopbackHttpListener listener;
    const std::string port = std::to_string(listener.port());
    const std::string documents[] = {
        "<!DOCTYPE progress SYSTEM \"http://127.0.0.1:" + port + "/x.dtd\"><progress percent=\"5\"/>",
        entityBomb(false),
    };
    for (const std::string& ascii : documents) {
        // Widens each ASCII character to one UTF-16 unit, which is valid only because the
        // documents hold nothing beyond ASCII.
        const std::u16string document(ascii.begin(), ascii.end());
        std::unique_ptr<xercesc::XercesDOMParser> parser = xml::createParser();
        // The stock handler rethrows fatal errors as SAXParseException, which is why this test
        // expects that type and not the std::runtime_error of parseXmlString(). The parser does
        // not own the handler, so it has to stay alive during the parse.
        xercesc::HandlerBase handler;
        parser->setErrorHandler(&handler);
        // The source wants a length in bytes, not in characters, and reads from the string's own
        // buffer, so the string must outlive the parse. The text carries no byte-order mark; the
        // encoding set next tells the parser how to read it, and matches the memory layout of a
        // little-endian machine.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()),
                                          document.size() * sizeof(char16_t), "Source");
        source.setEncoding(u"UTF-16LE");
        EXPECT_THROW(parser->parse(source), xercesc::SAXParseException);
    }
    EXPECT_EQ(listener.connectionsAfterStop(), 0);

    // Counter-check with the same setup: an ordinary UTF-16 document parses, so the refusals above
    // do not stem from the encoding or the handler.
    std::unique_ptr<xercesc::XercesDOMParser> parser = xml::createParser();
    xercesc::HandlerBase handler;
    parser->setErrorHandler(&handler);
    const std::u16string plain = u"<progress percent=\"50\">Step 2 of 5</progress>";
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(plain.data()),
                                      plain.size() * sizeof(char16_t), "Source");
    source.setEncoding(u"UTF-16LE");
    parser->parse(source);
    EXPECT_EQ(xml::toWString(parser->getDocument()->getDocumentElement()->getAttribute(u"percent")), L"50");
}

// nested(2) gives <a><a></a></a>. An opening tag has three characters, so offset 3 * levels lies
// just behind the innermost one; the depth test inserts its extra element there, at offset 768 for
// 256 levels.
std::string nested(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "<a>";
    for (std::size_t i = 0; i < levels; ++i) text += "</a>";
    return text;
}

// Deep trees cost seconds to parse and overflow the stack when serialised, and job parameters
// bring them from any client: the parse stops at the bound instead.
TEST(XmlParserSafety, DeepNestingFailsAtTheBound) {
    EXPECT_NO_THROW(xml::parseXmlString(nested(xml::kMaxElementDepth)));
    // With a bound of 256, <r> is level 1, the 254 nested elements reach level 255, and <e/>
    // follows back at level 2. Leaving an element must give its level back.
    EXPECT_NO_THROW(xml::parseXmlString("<r>" + nested(xml::kMaxElementDepth - 2) + "<e/></r>"));
    // One level past the bound checks the boundary itself; 100000 levels check that a far deeper
    // document ends with the same message.
    for (const std::size_t levels : {xml::kMaxElementDepth + 1, std::size_t{100000}}) {
        try {
            xml::parseXmlString(nested(levels));
            ADD_FAILURE() << levels << " levels parsed";
        } catch (const std::runtime_error& e) {
            // The number is spelled out, so a change to kMaxElementDepth has to be repeated here.
            EXPECT_THAT(e.what(), StartsWith("Error parsing XML: Elements are nested deeper than 256 levels"));
        }
    }
    // An empty element one level too deep counts as well.
    EXPECT_THROW(xml::parseXmlString(nested(xml::kMaxElementDepth).insert(3 * xml::kMaxElementDepth, "<e/>")),
                 std::runtime_error);
}

// A caller whose error handler lets errors pass is refused all the same.
TEST(XmlParserSafety, DeepNestingIgnoresLenientHandlers) {
    // Swallows what a handler normally turns into an exception. The depth refusal must reach the
    // caller as an exception nevertheless.
    struct Lenient : xercesc::HandlerBase {
        void error(const xercesc::SAXParseException&) override {}
        void fatalError(const xercesc::SAXParseException&) override {}
    } handler;
    std::unique_ptr<xercesc::XercesDOMParser> parser = xml::createParser();
    parser->setErrorHandler(&handler);
    const std::string deep = nested(1000);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(deep.data()), deep.size(), "Source");
    EXPECT_THROW(parser->parse(source), xercesc::SAXParseException);
    // The parser stays usable.
    const std::string flat = nested(3);
    // Reuses the parser whose last parse was aborted far down in the tree. Three levels must pass,
    // so no depth may be carried over from the document before.
    xercesc::MemBufInputSource again(reinterpret_cast<const XMLByte*>(flat.data()), flat.size(), "Source");
    parser->parse(again);
    EXPECT_NE(parser->getDocument()->getDocumentElement(), nullptr);
}

std::string withAttributes(std::size_t count) {
    std::string text = "<detect";
    // Numbers the names, as in <detect a0="" a1=""/>, because a repeated attribute name is an
    // error in itself and would hide the count limit.
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

// The DOM's attribute map costs the square of the count (200,000 did not parse in minutes): the
// parse stops at the bound before the map is built.
TEST(XmlParserSafety, AttributeCountFailsAtTheBound) {
    EXPECT_NO_THROW(xml::parseXmlString(withAttributes(xml::kMaxAttributeCount)));
    for (const std::size_t count : {xml::kMaxAttributeCount + 1, std::size_t{200000}}) {
        const Outcome outcome = parse(withAttributes(count));
        EXPECT_FALSE(outcome.parsed) << count;
        EXPECT_EQ(outcome.text, "Error parsing XML: An element carries more than 4000 attributes") << count;
    }
}

// Few references to large entities stay within the expansion count but not within the text
// bound; each reference counts its entity's replacement text, nested ones included.
TEST(XmlParserSafety, EntityTextFailsAtTheBound) {
    // With nested set, the body refers to n, whose value is a reference to e, so the long text is
    // reached through two expansions instead of one.
    const auto document = [](std::size_t length, int references, bool inAttribute, bool nested) {
        std::string text = "<!DOCTYPE detect [<!ENTITY e \"" + std::string(length, 'x') + "\">";
        text += nested ? "<!ENTITY n \"&e;\">]>" : "]>";
        std::string body;
        for (int i = 0; i < references; ++i) body += nested ? "&n;" : "&e;";
        return text + (inAttribute ? "<detect a=\"" + body + "\"/>" : "<detect>" + body + "</detect>");
    };
    const std::size_t limit = xml::kEntityTextLimit;
    struct Row {
        const char* name;
        std::size_t length;
        int references;
        bool nested;
        bool parses;
    };
    // With the bound of 1048576 a quarter is 262144 characters: four references reach the bound
    // exactly and pass, five make 1310720 and fail. The second row has no reference at all, so an
    // oversized declaration is refused by itself.
    const Row rows[] = {
        {"one entity of the bound", limit, 1, false, true},
        {"one entity beyond, never referenced", limit + 1, 0, false, false},
        {"four quarters", limit / 4, 4, false, true},
        {"five quarters", limit / 4, 5, false, false},
        {"nested: two quarters", limit / 4, 2, true, true},
        {"nested: five quarters", limit / 4, 5, true, false},
    };
    for (bool inAttribute : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (inAttribute ? " in an attribute" : " in content"));
            const Outcome outcome = parse(document(row.length, row.references, inAttribute, row.nested));
            // The text can be a megabyte long, so a failure prints only its start; the comparison
            // below uses EXPECT_TRUE, which does not print the operands.
            EXPECT_EQ(outcome.parsed, row.parses) << outcome.text.substr(0, 200);
            if (outcome.parsed) {
                const std::string expected(row.length * static_cast<std::size_t>(row.references), 'x');
                EXPECT_TRUE(outcome.text == expected || outcome.text == "|" + expected);
            } else {
                EXPECT_EQ(outcome.text,
                          "Error parsing XML: Entity references expand to more than 1048576 characters of text");
            }
        }
    }
}

TEST(XmlParserSafety, TextsOf4GiBAreRefused) {
    // Needs a 64-bit size_t for the shift. The check takes a bare length, so the boundary between
    // 4294967295 and 4294967296 is tested without allocating such a text.
    constexpr std::size_t fourGiB = std::size_t{1} << 32;
    EXPECT_NO_THROW(xml::checkXmlLength(fourGiB - 1));
    EXPECT_THROW(xml::checkXmlLength(fourGiB), std::runtime_error);
}

}  // namespace
