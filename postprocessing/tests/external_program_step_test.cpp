// The external program steps running the stand-in program, which lies in this test's folder
// under every scanner program's name and as "expert tools/expert.exe", and does what its
// OV_STAND_IN script says.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

#include "postprocessing/tests/sample_steps.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/materials/process_runner.h"
#include "processing/materials/tests/stand_in_script.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Control::Processes::ProcessException;
using namespace std::chrono_literals;

using Script = ov::test::StandInScript;

// A data root with a blank in its name, so that the settings options must keep their quotes.
const fs::path& dataRoot() {
    // Function statics are built on the first call and kept until the program ends. The folder is
    // declared before the root that lies in it, and both are shared by the tests that call this
    // function, so files made below the root by one test are seen by the next.
    static TemporaryFolder folder;
    static const fs::path root = [] {
        // QCoreApplication takes argc by reference and keeps using argc and argv, so both must
        // live as long as the application object. That is why they are static too and not plain
        // locals of the lambda.
        static int argc = 1;
        static char name[] = "postprocessing-program-tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        const fs::path path = folder / "data root";
        fs::create_directories(path);
        // The expected settings and substrate paths in the tests below all start at this folder.
        application.setProperty("DataRootPath", QString::fromStdString(path.string()));
        return path;
    }();
    return root;
}

// The program name holds a blank and a subfolder, so a command line that did not quote the program
// path would break here.
std::shared_ptr<Post::ExpertExternalProgramProcessingStep> expertStep(std::vector<std::wstring> arguments = {}) {
    auto step = std::make_shared<Post::ExpertExternalProgramProcessingStep>();
    step->description = L"Run the expert";
    step->programName = L"expert tools/expert.exe";
    step->arguments = std::move(arguments);
    return step;
}

// The arguments the stand-in received, as it wrote them.
std::vector<std::string> recordedArguments(const fs::path& file) {
    const std::string bytes = readFile(file);
    std::vector<std::string> all;
    std::size_t start = 0;
    // A zero byte ends each argument: "-a", zero, "b c", zero gives the two entries "-a" and "b
    // c". An argument that is empty is kept as an empty entry, and bytes behind the last zero are
    // ignored.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        all.push_back(bytes.substr(start, end - start));
    return all;
}

// The program records its arguments as bytes, while log lines are wide text, so the same path is
// needed in both forms.
std::string utf8(const fs::path& path) { return path.generic_string(); }

TEST(ExternalProgramStep, ProgramsReceiveTheirArgumentsAsTheCommandLineGroupsThem) {
    const fs::path config = dataRoot() / "Data/VYR7/Postprocessing/Config";
    const fs::path substrates = dataRoot() / "Data/VYR7/Postprocessing/Substrates";
    auto carpaint = std::make_shared<Vyr7::CarpaintEncoderStep>();
    carpaint->arguments = {L"-v"};
    carpaint->settingsFileName = L"paint.settings";
    auto coating = std::make_shared<Vyr7::CoatingEncoderStep>();
    coating->substrateFileName = L"white";
    // The step joins its arguments with blanks and adds no quotes of its own round them. The
    // single entry "b  c" therefore reaches the program as two arguments, and a caller who wants
    // one has to write the quotes into the entry. Settings and substrate options do get quotes,
    // which the blank in the data root puts to the test. These files need not exist, as execute
    // does not look for them.
    const struct {
        const char* name;
        std::shared_ptr<Post::ExternalProgramProcessingStep> step;
        std::wstring arguments;  // as the command line carries them
        std::vector<std::string> received;
    } rows[] = {
        {"no arguments", expertStep(), L"", {}},
        {"an argument with blanks", expertStep({L"-a", L"b  c"}), L"-a b  c", {"-a", "b", "c"}},
        {"an argument with its own quotes", expertStep({L"\"b c\"", L"x"}), L"\"b c\" x", {"b c", "x"}},
        {"settings last and whole", carpaint, L"-v --settings=\"" + generic(config / "paint.settings") + L"\"",
         {"-v", "--settings=" + utf8(config / "paint.settings")}},
        {"substrate", coating, L"--substrate=\"" + generic(substrates / "white") + L"\"",
         {"--substrate=" + utf8(substrates / "white")}},
        {"translucency settings", std::make_shared<Vyr7::TranslucencyEncoderStep>(),
         L"--settings=\"" + generic(config / "translucency.vyr7.settings") + L"\"",
         {"--settings=" + utf8(config / "translucency.vyr7.settings")}},
    };
    TemporaryFolder temp;
    const fs::path recorded = temp / "arguments";
    // The script first records the arguments and then prints one line. The raw literal leaves \n
    // as two characters, for the script to interpret.
    Script script("args:" + recorded.string() + R"(|out:done\n)");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a program that failed to record anything could pass on the arguments of
        // the row before.
        fs::remove(recorded);
        RecordingListener listener;
        row.step->execute(ListenedProgress(listener));
        EXPECT_EQ(recordedArguments(recorded), row.received);
        // The blank after the program path is there even when no arguments follow.
        const std::wstring commandLine = L"\"" + generic(row.step->getProgramPath()) + L"\" " + row.arguments;
        const std::wstring finished = L"process \"" + row.step->getProgramName() + L"\" finished";
        // The order is fixed: the command line, then what the program printed, then the completion
        // line.
        EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{commandLine, L"done", finished}));
        EXPECT_EQ(listener.progressValues(), std::vector<double>{1.0});
    }
}

TEST(ExternalProgramStep, OutputLines) {
    using E = Event;
    // A progress line gives percent / 100 and then its text as the action, trimmed and possibly
    // empty. The value is not limited: 150 becomes 1.5 and -10 becomes -0.1. A line that does not
    // start with the prefix, is not well formed, or has no proper number is logged unchanged. So "
    // <Progress ..." with a leading blank is plain output, and so is "5x" as a percentage.
    const struct {
        std::wstring line;
        std::vector<Event> events;
    } rows[] = {
        {L"<Progress percent=\"50\">Fitting lobes</Progress>", {{E::Progress, 0.5, {}}, {E::Action, 0, L"Fitting lobes"}}},
        {L"<PROGRESS percent=\"20\">A</PROGRESS>", {{E::Progress, 0.2, {}}, {E::Action, 0, L"A"}}},
        {L"<progress percent=\"20\">a</progress>", {{E::Progress, 0.2, {}}, {E::Action, 0, L"a"}}},
        // Only the prefix is compared, not the element's name.
        {L"<ProgressBar percent=\"10\"> x </ProgressBar>", {{E::Progress, 0.1, {}}, {E::Action, 0, L"x"}}},
        {L"<Progress percent=\"150\">over</Progress>", {{E::Progress, 1.5, {}}, {E::Action, 0, L"over"}}},
        {L"<Progress percent=\"-10\">under</Progress>", {{E::Progress, -0.1, {}}, {E::Action, 0, L"under"}}},
        {L"<Progress percent=\"30\"/>", {{E::Progress, 0.3, {}}, {E::Action, 0, L""}}},
        {L" <Progress percent=\"30\">t</Progress>", {{E::Log, 0, L" <Progress percent=\"30\">t</Progress>"}}},
        {L"<Progres", {{E::Log, 0, L"<Progres"}}},
        {L"", {{E::Log, 0, L""}}},
        {L"<Progress>no percent</Progress>", {{E::Log, 0, L"<Progress>no percent</Progress>"}}},
        {L"<Progress percent=\"abc\">t</Progress>", {{E::Log, 0, L"<Progress percent=\"abc\">t</Progress>"}}},
        {L"<Progress percent=\"5x\">t</Progress>", {{E::Log, 0, L"<Progress percent=\"5x\">t</Progress>"}}},
        {L"<Progress percent=\"5\">t</Progress> more", {{E::Log, 0, L"<Progress percent=\"5\">t</Progress> more"}}},
        {L"<Progress percent=\"5\">t", {{E::Log, 0, L"<Progress percent=\"5\">t"}}},
        {L"Loading caf\u00E9 images", {{E::Log, 0, L"Loading caf\u00E9 images"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(ov::to_utf8(row.line));
        RecordingListener listener;
        // The handler is called directly, without a step or a program, so the rows test the
        // reading of lines and nothing about processes.
        Post::ExternalProgramProcessingStep::handleOutputLine(row.line, ListenedProgress(listener));
        ASSERT_EQ(listener.events.size(), row.events.size());
        for (std::size_t i = 0; i < row.events.size(); ++i) {
            EXPECT_EQ(listener.events[i].kind, row.events[i].kind) << i;
            // The division by 100 need not give the very double that the literal stands for, so
            // values are compared with the small tolerance of EXPECT_DOUBLE_EQ.
            EXPECT_DOUBLE_EQ(listener.events[i].progress, row.events[i].progress) << i;
            EXPECT_EQ(listener.events[i].text, row.events[i].text) << i;
        }
    }
}

TEST(ExternalProgramStep, ExecuteHandsEveryLineOnAndFinishes) {
    // The pause makes the output arrive in two parts, and the malformed percentage must end up in
    // the log. The text sent to the error output must not appear anywhere. The script's \xE9 is
    // expected back as the character U+00E9.
    Script script(R"(out:starting\n|out:<Progress percent="50">Half way</Progress>\n|sleep:200|)"
                  R"(out:<progress percent="x">bad</progress>\n|err:not read\n|out:caf\xE9\n)");
    Vyr7::SvbrdfEncoderStep step;
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    using E = Event;
    // Output is handed on in the order it was printed, framed by the command line in front and the
    // completion line with the final 1.0 behind.
    const std::vector<Event> expected{
        {E::Log, 0, L"\"" + generic(step.getProgramPath()) + L"\" "},
        {E::Log, 0, L"starting"},
        {E::Progress, 0.5, {}},
        {E::Action, 0, L"Half way"},
        {E::Log, 0, L"<progress percent=\"x\">bad</progress>"},
        {E::Log, 0, L"caf\u00E9"},
        {E::Log, 0, L"process \"tw-svbrdfencode.exe\" finished"},
        {E::Progress, 1.0, {}},
    };
    ASSERT_EQ(listener.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listener.events[i].kind, expected[i].kind) << i;
        EXPECT_DOUBLE_EQ(listener.events[i].progress, expected[i].progress) << i;
        EXPECT_EQ(listener.events[i].text, expected[i].text) << i;
    }
}

TEST(ExternalProgramStep, FailuresLeaveExecuteUnchanged) {
    // A program that ends by itself with a nonzero code gives exception code 2 and passes its exit
    // code on. A crash gives 1, with an exit code of 0, so the exit code alone does not tell a
    // crash from a success.
    const struct {
        const char* name;
        std::string script;
        int code;
        int exitCode;
    } rows[] = {
        {"exit code 3", R"(out:one\n|out:<Progress percent="40">x</Progress>\n|out:two\n|exit:3)", 2, 3},
        {"crash", R"(out:one\n|out:<Progress percent="40">x</Progress>\n|out:two\n|segv)", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Script script(row.script);
        Vyr7::ComputeAlphamapStep step;
        RecordingListener listener;
        try {
            step.execute(ListenedProgress(listener));
            // Reached when execute returns normally. The checks after the handler run in that case
            // too.
            ADD_FAILURE() << "no exception";
        } catch (const ProcessException& e) {
            EXPECT_EQ(e.getCode(), row.code);
            EXPECT_EQ(e.getExitCode(), row.exitCode);
        }
        // Every line was handled; neither the completion line nor the final progress follows.
        EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{L"\"" + generic(step.getProgramPath()) + L"\" ", L"one",
                                                              L"two"}));
        // The last value the program reported stays, so a listener is left at 0.4 and sees no jump
        // to the end.
        EXPECT_EQ(listener.progressValues(), std::vector<double>{0.4});
    }

    // A program that is not there (the name is refused by no check, since execute does not
    // check the preconditions).
    Post::ExpertExternalProgramProcessingStep missing;
    // The third kind of failure: the program could not be started, which has code 0.
    missing.programName = L"no such program";
    RecordingListener listener;
    try {
        missing.execute(ListenedProgress(listener));
        ADD_FAILURE() << "no exception";
    } catch (const ProcessException& e) {
        EXPECT_EQ(e.getCode(), 0);
    }
}

TEST(ExternalProgramStep, ProgramWithoutFirstLineIsStartedFiveTimes) {
    TemporaryFolder temp;
    // Each start adds a line to the file, and the first output comes after 3 seconds, later than
    // the step is willing to wait for it. The program is therefore started again until the tries
    // are used up.
    Script script("count:" + (temp / "starts").string() + R"(|sleep:3000|out:late\n)");
    Vyr7::ProcessPrescanStep step;
    RecordingListener listener;
    step.execute(ListenedProgress(listener));
    const std::string starts = readFile(temp / "starts");
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 5);
    const std::wstring again = L"Process failed to connect output correctly, trying again";
    // Five starts give four lines that announce another try and one that gives up trying. The
    // fifth program is not stopped: its late line is still read, and the step finishes normally.
    EXPECT_EQ(listener.logs(), (std::vector<std::wstring>{L"\"" + generic(step.getProgramPath()) + L"\" ", again,
                                                          again, again, again,
                                                          L"Process failed to connect output correctly, too many tries",
                                                          L"late", L"process \"overview_prep.exe\" finished"}));
}

// Cancels when the program says it runs, and notes when.
class CancelingListener : public RecordingListener {
public:
    // Cancelling from inside the callback ties it to a moment when the program is known to run,
    // with no guess about timing. The base is called first so that the line is recorded as usual.
    void log(const std::wstring& text) override {
        RecordingListener::log(text);
        // The number starts behind the four characters of "pid ", so "pid 1234" gives 1234.
        if (text.rfind(L"pid ", 0) == 0) pid = std::stoi(text.substr(4));
        if (text == L"running") {
            // The time is taken before the flag is set, so the measured span covers the whole
            // reaction to it.
            canceledAt = std::chrono::steady_clock::now();
            canceled = true;
        }
    }
    // Zero means that no such line was seen. The test must rule it out before calling kill,
    // because kill with 0 addresses the caller's own process group.
    int pid = 0;
    std::optional<std::chrono::steady_clock::time_point> canceledAt;
};

TEST(ExternalProgramStep, CancellationEndsTheProgramPromptly) {
    // After "running" the program would wait 30 seconds and end with exit code 3. Left alone it
    // would make execute throw, so a normal return shows that cancellation cut it short and does
    // not count as an error.
    Script script(R"(pid|sleep:500|out:running\n|sleep:30000|exit:3)");
    Vyr7::GeometricRegistrationStep step;
    CancelingListener listener;
    EXPECT_NO_THROW(step.execute(ListenedProgress(listener)));
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(listener.canceledAt.has_value());
    // Polled every 100 ms; the bound leaves room for a loaded machine and the sanitizers, and is
    // still far below the program's 30 s wait.
    EXPECT_LT(returned - *listener.canceledAt, 5s);
    ASSERT_FALSE(listener.logs().empty());
    // The line about the killed process is the last one, so no completion line follows, and the
    // check below rules out a final progress of 1.0.
    EXPECT_EQ(listener.logs().back(), L"Process has been killed");
    EXPECT_TRUE(listener.progressValues().empty());
    ASSERT_NE(listener.pid, 0);
    // Signal 0 delivers nothing and merely tests whether the process exists. A dead child that
    // nobody has waited for would still be found, so -1 also shows that the step collected it.
    EXPECT_EQ(::kill(listener.pid, 0), -1);
}

TEST(ExternalProgramStep, ProgramNamesThatLeaveTheApplicationFolderAreRefused) {
    TemporaryFolder temp;
    Script script("count:" + (temp / "starts").string() + R"(|out:ran\n)");
    // Each of these names reaches a real program.
    const std::wstring names[] = {L"../external-programs/KvBrdfEncode.exe",
                                  L"expert tools/../../external-programs/tw-cpaencode.exe",
                                  L"expert tools/../expert tools/expert.exe"};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(ov::to_utf8(name));
        Post::ExpertExternalProgramProcessingStep step;
        step.programName = name;
        // The file is there, so the error below comes from the name and not from a missing
        // program, although its code is FileNotFound. The third name even leads back to the
        // program the other tests run: the name itself is judged, not the place it ends at.
        ASSERT_TRUE(fs::exists(step.getProgramPath()));
        // Both ways in must refuse the name by themselves, as execute may be called without
        // checkPreconditions before it.
        for (const bool executing : {false, true}) {
            RecordingListener listener;
            try {
                if (executing)
                    step.execute(ListenedProgress(listener));
                else
                    step.checkPreconditions();
                ADD_FAILURE() << "passed";
            } catch (const FilesystemException& e) {
                EXPECT_EQ(e.getCode(), Libraries::Basics::Exceptions::FileNotFound);
                EXPECT_EQ(e.getPath(), step.getProgramPath());
            }
            // The refusal comes before the command line is logged.
            EXPECT_TRUE(listener.events.empty());
        }
    }
    // The script creates this file on a start, so its absence proves that none of the programs
    // ran. The check has to stay above the permitted run below, which does start one.
    EXPECT_FALSE(fs::exists(temp / "starts"));

    // A name that only goes down stays allowed.
    Post::ExpertExternalProgramProcessingStep below;
    below.programName = L"./expert tools/expert.exe";
    EXPECT_NO_THROW(below.checkPreconditions());
    RecordingListener listener;
    below.execute(ListenedProgress(listener));
    // Entry 0 is the command line, entry 1 the program's first output. at() throws if that output
    // is missing, where an index would read past the end.
    EXPECT_EQ(listener.logs().at(1), L"ran");
}

// Runs in a fresh current folder and goes back afterwards.
class CurrentFolder {
public:
    // The old folder is stored in the initialiser, before the body changes to the new one.
    explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(previous_); }
    // A copy would set the folder back a second time when it is destroyed, so copying is ruled
    // out.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    fs::path previous_;
};

TEST(ExternalProgramStep, ScannerProgramsAndTheirPreconditions) {
    const fs::path config = dataRoot() / "Data/VYR7/Postprocessing/Config";
    TemporaryFolder current;
    // Declared after the temporary folder and therefore destroyed before it: the process leaves
    // the folder before it is deleted. The first row needs a fresh folder, as its tables are
    // looked up by a path relative to the current one.
    CurrentFolder inside(current.path());
    auto carpaint = std::make_shared<Vyr7::CarpaintEncoderStep>();
    carpaint->settingsFileName = L"paint.settings";
    auto coating = std::make_shared<Vyr7::CoatingEncoderStep>();
    coating->substrateFileName = L"white";
    using Libraries::Basics::Exceptions::FileNotFound;
    using Libraries::Basics::Exceptions::FolderNotFound;
    // An empty data path means that the step needs nothing besides its program, and the code in
    // that row is then not used. The carpaint and coating steps appear twice, since their file is
    // required once its name is set. A data path must not exist before its row, so no two rows
    // share one and no other test may create them under the data root.
    const struct {
        std::shared_ptr<Post::ExternalProgramProcessingStep> step;
        std::wstring program;
        fs::path data;  // empty: none; created as a folder or a file after the first check
        Libraries::Basics::Exceptions::FilesystemExceptionCode code;
        bool folder;
    } rows[] = {
        {std::make_shared<Vyr7::BRDFFromLLSEncoderStep>(), L"KvBrdfEncode.exe",
         "./Data/VYR7/Postprocessing/RoughnessTables", FolderNotFound, true},
        {carpaint, L"tw-cpaencode.exe", config / "paint.settings", FileNotFound, false},
        {std::make_shared<Vyr7::CarpaintEncoderStep>(), L"tw-cpaencode.exe", {}, FileNotFound, false},
        {coating, L"KvCoatingEncode.exe", dataRoot() / "Data/VYR7/Postprocessing/Substrates/white", FileNotFound,
         false},
        {std::make_shared<Vyr7::CoatingEncoderStep>(), L"KvCoatingEncode.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::ComputeAlphamapStep>(), L"opacity_builder.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::ComputeHeightmapStep>(), L"relief_builder.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::GeometricRegistrationStep>(), L"frame_locator.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::ProcessImagesStep>(), L"capture_prep.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::ProcessPrescanStep>(), L"overview_prep.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::StructuredLightDecoderStep>(), L"stripe_decoder.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::SurfaceTriangulationStep>(), L"point_mesher.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::SvbrdfEncoderStep>(), L"tw-svbrdfencode.exe", {}, FileNotFound, false},
        {std::make_shared<Vyr7::TranslucencyEncoderStep>(), L"KvTranslucencyEncode.exe",
         config / "translucency.vyr7.settings", FileNotFound, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(ov::to_utf8(row.program));
        EXPECT_EQ(row.step->getProgramName(), row.program);
        EXPECT_EQ(row.step->getProgramPath(), Libraries::Basics::applicationFolder() / ov::to_utf8(row.program));
        if (!row.data.empty()) {
            try {
                // The program exists already, so the error must name the data file or folder as
                // the thing that is missing.
                row.step->checkPreconditions();
                ADD_FAILURE() << "passed without " << row.data;
            } catch (const FilesystemException& e) {
                EXPECT_EQ(e.getCode(), row.code);
                EXPECT_EQ(e.getPath(), row.data);
            }
            // Creates exactly what the first check missed, so that the next check has to pass on
            // the same step.
            if (row.folder)
                fs::create_directories(row.data);
            else
                writeFile(row.data, "data");
        }
        EXPECT_NO_THROW(row.step->checkPreconditions());
        // The same step, with its base's checks following.
        row.step->requiredFiles = {{current / "missing input", 1}};
        // Program and data are in place by now, so the one thing left to complain about is the
        // extra input. This proves that the specific checks do not replace the general ones.
        try {
            row.step->checkPreconditions();
            ADD_FAILURE() << "passed without its input";
        } catch (const FilesystemException& e) {
            EXPECT_EQ(e.getPath(), current / "missing input");
        }
    }
}

TEST(ExternalProgramStep, Summaries) {
    const fs::path settings = dataRoot() / "Data/VYR7/Postprocessing/Config/translucency.vyr7.settings";
    auto translucency = std::make_shared<Vyr7::TranslucencyEncoderStep>();
    // No settings name is set here, yet the expected line has a settings option: this step has a
    // default file name, and the option comes after the caller's arguments.
    translucency->arguments = {L"-q"};
    // A summary shows the bare program name, while the log line during execution shows the full
    // path. The blank behind the name stays even without arguments, and "b c" appears without
    // quotes, just as it would be passed.
    const struct {
        std::shared_ptr<Post::ExternalProgramProcessingStep> step;
        std::wstring line;
    } rows[] = {
        {expertStep(), L"Run the expert: \"expert tools/expert.exe\" "},
        {expertStep({L"-a", L"b c"}), L"Run the expert: \"expert tools/expert.exe\" -a b c"},
        {std::make_shared<Vyr7::SurfaceTriangulationStep>(), L"Triangulate material surface: \"point_mesher.exe\" "},
        {translucency,
         L"Volumetric model fitting: \"KvTranslucencyEncode.exe\" -q --settings=\"" + generic(settings) + L"\""},
    };
    for (const auto& row : rows) EXPECT_EQ(summaryOf(*row.step), std::vector<std::wstring>{row.line});
}

}  // namespace
}  // namespace postprocessing_test
