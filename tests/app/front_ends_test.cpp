// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the command line hand the same conversion to the engine: for the same files and
// settings, the tasks the window would start and those `wavelorn-cli convert --dry-run` prints carry
// the same inputs, outputs and option texts, to the letter.

#include "app/main_form.h"
#include "core/program.h"
#include "app/window_fixture.h"
#include "common/media_fixtures.h"
#include "common/modal_watch.h"
#include "conversion/conversion_request.h"
#include "media/list_operations.h"
#include "media/media_list_model.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace wavelorn;

namespace {

// Answers the preview's questions without a dialog: convert again every time, and drop warnings.
struct NoQuestions : ConversionQuestions {
    bool convertAgain() override { return true; }
    void warn(const QString&) override {}
};

// One task as a dry run prints it: "input", its options, "output", its options.
QStringList taskLines(const TaskSpec& task, const QString& joinedOutput, const QString& runFolder)
{
    // A task with an empty outputFile writes the plan's joined output, so that path is printed
    // instead.
    QStringList lines{QStringLiteral("input: ") + task.inputFile,
                      QStringLiteral("options:") + QString::fromStdString(task.input.options),
                      QStringLiteral("output: ") +
                          (task.outputFile.isEmpty() ? joinedOutput : task.outputFile),
                      QStringLiteral("options:") + QString::fromStdString(task.output.options)};
    // The window's and the command line's run folders have different names; both are written as
    // "<run>" so the lines can be compared.
    if (!runFolder.isEmpty())
        lines.replaceInStrings(runFolder, QStringLiteral("<run>"));
    return lines;
}

// The heading, then four lines for each task in plan order.
QStringList planLines(const QString& heading, const ConversionPlan& plan, const QString& runFolder)
{
    QStringList lines{heading};
    for (const TaskSpec& task : plan.tasks)
        lines << taskLines(task, plan.joinedOutput, runFolder);
    return lines;
}

// The dry run's lines with their indentation gone and the run's private folder named "<run>".
QStringList dryRunLines(const QString& out)
{
    QStringList lines;
    QString runFolder;
    // Options lines lose only their four leading spaces, so any spacing inside the option text
    // still has to match to the letter; other lines are trimmed and have their spaces collapsed by
    // simplified().
    for (QString line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("    options:")))
            line = line.mid(4);
        else
            line = line.simplified();
        // The run folder is taken from an input line whose path contains the run prefix. section('
        // ', 1) takes the second space-separated field, and section('/', 0, -2) drops the last
        // path part, so "input: /t/R1/a.wav" gives "/t/R1".
        if (line.startsWith(QLatin1String("input: ")) &&
            line.contains(QLatin1String(TempFolder::RunFolderPrefix)))
            runFolder = line.section(QLatin1Char(' '), 1).section(QLatin1Char('/'), 0, -2);
        lines << line;
    }
    // The replacement runs after every line has been read, so lines printed before the input line
    // are rewritten too.
    if (!runFolder.isEmpty())
        lines.replaceInStrings(runFolder, QStringLiteral("<run>"));
    return lines;
}

// The command line run by a user whose home is `home`, as the window's program there was.
QProcessEnvironment homeEnvironment(const QTemporaryDir& home)
{
    // Starts from the system environment and points HOME and the XDG config and data folders at
    // the test home, so the command line reads the settings the window saved there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

class FrontEndsTest : public QObject {
    Q_OBJECT

private slots:
    // Two rows: each file converted on its own and named by a pattern, and both files joined with
    // an empty pattern.
    void sameFilesAndSettingsGiveTheSameTasks_data()
    {
        QTest::addColumn<bool>("join");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("each file on its own, named by a pattern")
            << false << QStringLiteral("{filename} (copy)");
        QTest::newRow("joined") << true << QString();
    }

    void sameFilesAndSettingsGiveTheSameTasks()
    {
        QFETCH(bool, join);
        QFETCH(QString, pattern);
        // WAVELORN_CLI must name the command-line program; without it the test fails instead of
        // skipping.
        const QByteArray cli = qgetenv("WAVELORN_CLI");
        QVERIFY2(!cli.isEmpty(), "WAVELORN_CLI names the command line to compare with");
        QTemporaryDir home;
        const std::filesystem::path sources = home.filePath(QStringLiteral("sources")).toStdString();
        std::filesystem::create_directories(sources);
        QStringList files;
        // Each generated WAV is renamed to a fixed name, so both front ends see the same file
        // names.
        for (const char* name : {"one.wav", "two.wav"}) {
            const std::filesystem::path wav = testmedia::sineWav(sources, 1.0);
            std::filesystem::rename(wav, sources / name);
            files << QString::fromStdString((sources / name).string());
        }

        QString windowLines;
        QString outputFolder;
        {
            auto form = testing::makeMainForm(home.path());
            Program& p = form->program();
            p.settings.OutputNamePattern = pattern;
            p.settings.loudness.replayGain = ReplayGainMode::Track;
            // The files are added after the window is shown, so the list is polled for up to 20 s
            // until both entries are there.
            form->addFilesLater(files);
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QTRY_COMPARE_WITH_TIMEOUT(p.media.count(), 2, 20000);
            if (join)
                form->listModel()->join();
            outputFolder = form->edDestinationFolder()->text();
            NoQuestions questions;
            // preview builds the plans without running them; with join there is a second, joining
            // pass.
            const RunPreview preview = form->conversionRequest().preview(questions, p.tempFiles);
            QCOMPARE(preview.firstPass.outcome, ConversionPlan::Ready);
            QCOMPARE(preview.firstPass.tasks.size(), 2);
            QCOMPARE(preview.joiningPass.has_value(), join);
            const QString run = preview.firstPass.runFolder;
            QStringList lines = planLines(join ? QStringLiteral("First pass:") : QStringLiteral("Tasks:"),
                                          preview.firstPass, run);
            if (preview.joiningPass)
                lines << planLines(QStringLiteral("Joining pass:"), *preview.joiningPass, run);
            windowLines = lines.join(QLatin1Char('\n'));
            // removeAll deletes the run folder that the preview made, and saving the settings
            // passes the pattern and ReplayGain mode on to the command line.
            p.tempFiles.removeAll();
            // The command line reads what the window stored.
            p.saveSettings();
        }

        QProcess process;
        process.setProcessEnvironment(homeEnvironment(home));
        // The window's destination folder is passed with -o, so both sides name the same outputs;
        // the files come after the options.
        QStringList arguments{QStringLiteral("convert"), QStringLiteral("--dry-run"), QStringLiteral("-o"),
                              outputFolder};
        if (join)
            arguments << QStringLiteral("--join");
        process.start(QString::fromLocal8Bit(cli), arguments + files);
        QVERIFY(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The command line must exit with 0. Its standard error is added to the failure text,
        // together with the lines it printed.
        QCOMPARE(process.exitCode(), 0);
        const QString cliLines =
            dryRunLines(QString::fromUtf8(process.readAllStandardOutput())).join(QLatin1Char('\n'));
        QVERIFY2(cliLines.contains(QStringLiteral("options:")), qPrintable(cliLines + err));
        QCOMPARE(cliLines, windowLines);
    }

    // A name pattern stored in the settings that cannot name files used to be ignored by the
    // window (every output then named after its title) and refused by the command line.
    void aBrokenStoredPatternStopsBothInTheSameWords()
    {
        const QByteArray cli = qgetenv("WAVELORN_CLI");
        QVERIFY(!cli.isEmpty());
        QTemporaryDir home;
        const std::filesystem::path sources = home.filePath(QStringLiteral("sources")).toStdString();
        std::filesystem::create_directories(sources);
        const QString file = QString::fromStdString(testmedia::sineWav(sources, 1.0).string());
        // The first brace is never closed, so the pattern cannot name files.
        const QString broken = QStringLiteral("{artist/{title}");

        QString shown;
        {
            auto form = testing::makeMainForm(home.path());
            Program& p = form->program();
            p.settings.OutputNamePattern = broken;
            form->addFilesLater({file});
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QTRY_COMPARE_WITH_TIMEOUT(p.media.count(), 1, 20000);
            ModalWatch watch([&shown](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    shown = box->text();
                modal->close();
            });
            // Start must stop with a message box that names the pattern, leave the run idle and
            // leave the file unconverted; saving the settings then hands the broken pattern to the
            // command line.
            form->StartButtonClick();
            QVERIFY(watch.answered());
            QCOMPARE(form->runPhase(), RunPhase::Idle);
            QVERIFY(!p.media.MediaList[0].isConverted());
            p.saveSettings();
        }
        QVERIFY2(shown.contains(broken), qPrintable(shown));

        QProcess process;
        process.setProcessEnvironment(homeEnvironment(home));
        process.start(QString::fromLocal8Bit(cli),
                      {QStringLiteral("convert"), QStringLiteral("--dry-run"), file});
        QVERIFY(process.waitForFinished(60000));
        // The command line must exit with 2 and print the first line of the window's message on
        // standard error.
        QCOMPARE(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(shown.section(QLatin1Char('\n'), 0, 0)),
                 qPrintable(err + QStringLiteral(" / ") + shown));
    }
};

int main(int argc, char** argv)
{
    // Unlike the DVD test, this one always forces the offscreen platform, and SDL uses the dummy
    // audio driver.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    FrontEndsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "front_ends_test.moc"
