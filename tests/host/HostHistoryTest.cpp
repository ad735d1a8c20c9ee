// The run history: what the file keeps and for how long, and how the scripter records runs that
// end, time out or cannot start; what a script inherits of the host.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <set>
#include <sstream>

#include "HostHistoryCommand.h"
#include "HostHistoryView.h"
#include "HostMqttBridge.h"
#include "HostRunHistory.h"
#include "HostTestSupport.h"
#include "HostWindow.h"
#include "MqttBroker.h"
#include "Sqlite3Db.h"

namespace {

using HostHistory = HostTest;

NHXResult Ask(TNHXHost& host, const std::string& script, const std::string& value) {
    return host.Scripter().Enqueue(script, "Mondrel", {{"Mondrel_Value", value}});
}

THostScriptResult Asked(const std::string& script, const std::string& outcome,
                        const std::string& time) {
    THostScriptResult run;
    run.Script = script;
    run.Sender = "Mondrel";
    run.Outcome = outcome;
    run.Asked = time;
    run.Finished = time;
    return run;
}

std::vector<THostRunRecord> AllRuns(THostRunHistory& history) {
    return history.List({});
}

}  // namespace

TEST_F(HostHistory, HistoryKeepsSuccessesForItsDaysAndFailuresTwiceAsLong) {
    const std::string file = KernelDir() + "history.sdb";
    THostRunHistory history(file);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string now = THostRunHistory::Now();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)")
                    .match(QString::fromStdString(now))
                    .hasMatch())
        << now;
    history.Add(Asked("ok-old.sh", "ok", THostRunHistory::DaysBefore(now, 11)));
    history.Add(Asked("ok-new.sh", "ok", THostRunHistory::DaysBefore(now, 9)));
    history.Add(Asked("failed-kept.sh", "failed", THostRunHistory::DaysBefore(now, 19)));
    history.Add(Asked("failed-old.sh", "not started", THostRunHistory::DaysBefore(now, 21)));
    // Never pruned while still to run, however old.
    history.Add(Asked("queued.sh", "queued", THostRunHistory::DaysBefore(now, 400)));

    EXPECT_EQ(history.Prune(10, now), 2);
    std::vector<std::string> left;
    for (const THostRunRecord& record : AllRuns(history)) {
        left.push_back(record.Result.Script);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"queued.sh", "failed-kept.sh", "ok-new.sh"}));
}

// Under a group other than the user's own (a unit's Group=), that group may read what the host
// makes: the history and the variables file.
TEST_F(HostHistory, FilesTheHostMakesAreGroupReadableUnderAGroupOfItsOwn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to take another group";
    }
    TNHXHostOptions options = Options();
    options.HistoryFile = KernelDir() + "history.sdb";
    options.VariablesOut = KernelDir() + "variables.tsv";
    {
        struct TGroup {
            gid_t Own = getegid();
            ~TGroup() { EXPECT_EQ(setegid(Own), 0); }
        } group;
        ASSERT_EQ(setegid(65534), 0);
        TNHXHost host(options);
        EXPECT_EQ(host.Variables().Declare("Vacation", NHX_VAR_BOOLEAN, "true"), "");
    }
    for (const std::string& file : {options.HistoryFile, options.VariablesOut}) {
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0640u) << file;
    }
}

// A file an older host made (no Instance column) opens for reading and for writing; parameters
// come back as given: in their order (not by name), and byte for byte when they are not UTF-8
// (a description from a file written under a Windows code page).
TEST_F(HostHistory, HistoryOfAnOlderHostOpensAndParametersComeBackAsGiven) {
    const std::string file = KernelDir() + "old.sdb";
    {
        TSqliteDatabase old(file, TSqliteOpen::CreateIfMissing);
        old.Execute(
            "CREATE TABLE ScriptRuns (ID INTEGER PRIMARY KEY, Asked TEXT NOT NULL, Started TEXT, "
            "Finished TEXT, Sender TEXT NOT NULL, Script TEXT NOT NULL, Parameters TEXT NOT NULL, "
            "State TEXT NOT NULL, ExitStatus INTEGER, Signal INTEGER, Reason TEXT, DurationMs "
            "INTEGER, OutputTail TEXT, Note TEXT)");
        old.Execute(
            "INSERT INTO ScriptRuns (Asked, Sender, Script, Parameters, State) VALUES "
            "('2026-12-08T10:30:00+01:00', 'Mondrel', 'old.sh', '{\"z\":\"1\",\"a\":\"2\"}', "
            "'ok')");
    }
    using TPairs = std::vector<std::pair<std::string, std::string>>;
    {
        THostRunHistory reader(file, THostRunHistory::TAccess::Read);
        const auto runs = AllRuns(reader);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].Result.Parameters, (TPairs{{"z", "1"}, {"a", "2"}}));
        EXPECT_EQ(runs[0].Result.Instance, 0);
    }
    THostRunHistory writer(file);
    THostScriptResult run = Asked("new.sh", "ok", THostRunHistory::Now());
    run.Instance = 2;
    run.Parameters = {{"Mondrel_Value", "M\xE4rz \"1\"\n"}, {"Mondrel_Date", "y"}};
    writer.Add(run);
    const auto runs = AllRuns(writer);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Result.Instance, 2);
    EXPECT_EQ(runs[0].Result.Parameters, run.Parameters);
    EXPECT_EQ(runs[1].Result.Instance, 0);
    // What others read stays valid JSON: the byte that is not UTF-8 shows as U+FFFD.
    const std::string json = HistoryJson(runs[0]);
    EXPECT_NE(json.find("\"parameters\":{\"Mondrel_Value\":\"M\xEF\xBF\xBDrz \\\"1\\\"\\n\","
                        "\"Mondrel_Date\":\"y\"}"),
              std::string::npos)
        << json;
}

TEST_F(HostHistory, ScriptThatCannotRunIsLoggedRecordedAndAnnounced) {
    // A parameter too long for an environment variable: the exec fails.
    WriteScript("big.sh", "exit 0\n");
    TNHXHostOptions options = Options();
    options.HistoryFile = KernelDir() + "history.sdb";
    TNHXHost host(options);
    std::vector<THostScriptResult> announced;
    host.Scripter().AddResultListener(
        [&announced](const THostScriptResult& r) { announced.push_back(r); });

    EXPECT_EQ(Ask(host, "missing.sh", "2 cups"), E_FAIL);
    const THostLogEntry& logged = host.Log().Entries().back();
    EXPECT_EQ(logged.Kind, NHX_LOG_ERROR);
    EXPECT_EQ(logged.Text,
              "Script missing.sh not started: not an executable file in the scripts folder; "
              "parameters: Mondrel_Value=2 cups");

    EXPECT_EQ(Ask(host, "big.sh", std::string(200000, 'x')), S_OK);
    ASSERT_TRUE(host.Scripter().WaitForScripts(20000));
    const THostLogEntry& failedStart = host.Log().Entries().back();
    EXPECT_EQ(failedStart.Kind, NHX_LOG_ERROR);
    EXPECT_EQ(failedStart.Text.rfind("Script big.sh ", 0), 0u) << failedStart.Text;

    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].Outcome, "not started");
    EXPECT_EQ(announced[1].Outcome, "not started");
    EXPECT_NE(announced[1].Reason.find("Argument list too long"), std::string::npos)
        << announced[1].Reason;
    const auto runs = AllRuns(*host.Scripter().History());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Result.Script, "big.sh");
    EXPECT_EQ(runs[0].Result.Outcome, "not started");
    EXPECT_EQ(runs[1].Result.Parameters,
              (std::vector<std::pair<std::string, std::string>>{{"Mondrel_Value", "2 cups"}}));
    EXPECT_EQ(runs[1].Result.Reason, "not an executable file in the scripts folder");
}

TEST_F(HostHistory, ScriptRunningPastItsTimeOutIsStoppedAndRecorded) {
    WriteScript("slow.sh", "echo begun\nsleep 30\n");
    TNHXHostOptions options = Options();
    options.HistoryFile = KernelDir() + "history.sdb";
    TNHXHost host(options);
    host.Scripter().SetScriptTimeout(300);
    ASSERT_EQ(Ask(host, "slow.sh", "1"), S_OK);
    ASSERT_TRUE(host.Scripter().WaitForScripts(20000));

    const auto runs = AllRuns(*host.Scripter().History());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Result.Outcome, "timed out");
    EXPECT_EQ(runs[0].Result.Signal, SIGTERM);
    EXPECT_EQ(runs[0].Result.OutputTail, "begun\n");
    ASSERT_TRUE(runs[0].DurationMs);
    EXPECT_LT(*runs[0].DurationMs, 20000);
    const auto& entries = host.Log().Entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const THostLogEntry& e) {
                                return e.Text.find("ran longer than") != std::string::npos;
                            }),
              1);
}

// A script that ignores TERM is killed the grace period after its time-out.
TEST_F(HostHistory, ScriptIgnoringTermIsKilledAfterTheGraceAndRecordedTimedOut) {
    // An ignored signal stays ignored across the exec: sleep is the script's process itself.
    WriteScript("stubborn.sh", "trap '' TERM\necho begun\nexec sleep 60\n");
    TNHXHostOptions options = Options();
    options.HistoryFile = KernelDir() + "history.sdb";
    TNHXHost host(options);
    host.Scripter().SetScriptTimeout(1000);
    ASSERT_EQ(Ask(host, "stubborn.sh", "1"), S_OK);
    ASSERT_TRUE(host.Scripter().WaitForScripts(30000));

    const auto runs = AllRuns(*host.Scripter().History());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Result.Outcome, "timed out");
    EXPECT_EQ(runs[0].Result.Signal, SIGKILL);
    EXPECT_EQ(runs[0].Result.OutputTail, "begun\n");
    ASSERT_TRUE(runs[0].DurationMs);
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(*runs[0].DurationMs, (1000 + ScriptKillGraceMs) * 95 / 100);
}

// The host's descriptors (its connection to a real broker, the history file, one a library opened
// without close-on-exec) and its own variables (options, password) stay with the host.
TEST_F(HostHistory, ScriptSeesOnlyItsStandardDescriptorsAndNoHostVariables) {
    if (!TMqttBroker::Installed()) {
        GTEST_SKIP() << "mosquitto is not installed (scripts/setup)";
    }
    TMqttBroker broker(KernelDir());
    ASSERT_TRUE(broker.Start());
    const int inherited = open("/dev/null", O_RDONLY);  // without O_CLOEXEC, as libraries do
    ASSERT_GE(inherited, 0);
    qputenv("NHX_HOST_OPTIONS", "--mqtt mqtt://u:secret@127.0.0.1");
    qputenv("NHX_MQTT_PASSWORD", "secret");
    WriteWholeFile(
        ScriptsDir() + "/fds.py",
        "#!/usr/bin/python3\n"
        "import os\n"
        "def open_fd(f):\n"
        "    try:\n"
        "        os.fstat(int(f)); return True\n"
        "    except OSError:\n"
        "        return False\n"
        "fds = [f for f in os.listdir('/proc/self/fd') if open_fd(f)]\n"
        "print('fds=' + ','.join(sorted(fds)))\n"
        "print('secret' if any('secret' in v for v in os.environ.values()) else 'clean')\n"
        "print('path' if 'PATH' in os.environ else 'no path')\n",
        true);
    TNHXHostOptions options = Options();
    options.HistoryFile = KernelDir() + "history.sdb";
    TNHXHost host(options);
    THostMqttOptions mqtt;
    mqtt.Host = "127.0.0.1";
    mqtt.Port = broker.Port;
    THostMqttBridge bridge(mqtt, host.SharedLog());
    bridge.Attach(host.Variables(), host.Scripter());
    bridge.Start();
    QDeadlineTimer deadline(20000);
    while (!bridge.Connected() && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(bridge.Connected());
    // The host holds sockets now (its broker connection among them).
    int sockets = 0;
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + fd.toStdString();
        sockets += readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                   std::string(target).starts_with("socket:");
    }
    EXPECT_GT(sockets, 0);
    ASSERT_EQ(Ask(host, "fds.py", "1"), S_OK);
    ASSERT_TRUE(host.Scripter().WaitForScripts(20000));
    close(inherited);
    qunsetenv("NHX_HOST_OPTIONS");
    qunsetenv("NHX_MQTT_PASSWORD");

    std::vector<std::string> lines;
    for (const THostLogEntry& e : host.Log().Entries()) {
        if (e.Text.starts_with("Script fds.py: ")) {
            lines.push_back(e.Text.substr(15));
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"fds=0,1,2", "clean", "path"}));
}

// As under `ulimit -n 128`: fewer scripts run at once, and none fails for want of descriptors.
TEST_F(HostHistory, BurstOf300UnderADescriptorLimitOf128RunsEachOnceInOrder) {
    const std::string out = KernelDir() + "runs.txt";
    WriteScript("count.sh", "echo \"$Mondrel_Value\" >> '" + out + "'\n");
    TScopedDescriptorLimit limit(128);
    TNHXHostOptions options = Options();
    options.HistoryFile = KernelDir() + "history.sdb";
    TNHXHost host(options);
    EXPECT_LT(host.Scripter().Concurrency(), MaxRunningScripts);
    constexpr int Runs = 300;
    for (int i = 0; i < Runs; ++i) {
        ASSERT_EQ(Ask(host, "count.sh", std::to_string(i)), S_OK) << i;
    }
    ASSERT_TRUE(host.Scripter().WaitForScripts(300000));

    std::multiset<int> seen;
    std::istringstream lines(ReadWholeFile(out));
    for (std::string line; std::getline(lines, line);) {
        seen.insert(std::stoi(line));
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(Runs));
    for (int i = 0; i < Runs; ++i) {
        EXPECT_EQ(seen.count(i), 1u) << i;
    }
    // Oldest first: each started no earlier than the one accepted before it.
    auto runs = AllRuns(*host.Scripter().History());
    std::reverse(runs.begin(), runs.end());
    ASSERT_EQ(runs.size(), static_cast<size_t>(Runs));
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].Result.Outcome, "ok") << i;
        EXPECT_EQ(runs[i].Result.Parameters.at(0).second, std::to_string(i));
        if (i > 0) {
            EXPECT_LE(runs[i - 1].Result.Started, runs[i].Result.Started) << i;
        }
    }
}

TEST_F(HostHistory, WindowHistoryTabListsRunsByScriptAndOutcome) {
    WriteScript("ok.sh", "exit 0\n");
    WriteScript("bad.sh", "exit 4\n");
    TNHXHostOptions options = Options();
    options.HistoryFile = KernelDir() + "history.sdb";
    TNHXHost host(options);
    THostWindow window(host);
    for (const std::string script : {"ok.sh", "bad.sh", "ok.sh"}) {
        ASSERT_EQ(Ask(host, script, "1"), S_OK);
    }
    ASSERT_TRUE(host.Scripter().WaitForScripts(20000));
    auto* view = window.findChild<THostHistoryView*>("HistoryView");
    auto* table = window.findChild<QTableWidget*>("History");
    auto* script = window.findChild<QComboBox*>("HistoryScript");
    auto* outcome = window.findChild<QComboBox*>("HistoryOutcome");
    ASSERT_TRUE(view && table && script && outcome);
    view->Refresh();
    EXPECT_EQ(table->rowCount(), 3);
    script->setCurrentIndex(script->findData(QStringLiteral("ok.sh")));
    view->Refresh();
    EXPECT_EQ(table->rowCount(), 2);
    script->setCurrentIndex(0);
    outcome->setCurrentIndex(outcome->findData(QStringLiteral("failed")));
    view->Refresh();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "bad.sh");
    EXPECT_EQ(table->item(0, 4)->text(), "4");
    if (const char* shot = std::getenv("HOST_HISTORY_SCREENSHOT")) {
        auto* pages = window.findChild<QTabWidget*>("LogPages");
        pages->setCurrentIndex(1);
        outcome->setCurrentIndex(0);
        view->Refresh();
        window.grab().save(QString::fromLocal8Bit(shot));
    }
}
