// The LibreOffice conversion: a failed run is retried once on a fresh profile, a second
// failure names the file and LibreOffice's last lines, and runs at once do not collide.
#include "client/office/ConversionOffice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <vector>

using valmo::office::ConvertWithOffice;

namespace {

// A stand-in for soffice that fails `VALMO_FAKE_FALLOS` times (counted in a file) and then
// writes the target; it remembers each profile it was given.
const char* kFalso = R"(#!/bin/sh
cuenta="$VALMO_FAKE_DIR/cuenta"
n=$(cat "$cuenta" 2>/dev/null || echo 0)
echo $((n+1)) > "$cuenta"
for a in "$@"; do
  case "$a" in -env:UserInstallation=*) echo "${a#*=}" >> "$VALMO_FAKE_DIR/perfiles";; esac
done
if [ "$n" -lt "$VALMO_FAKE_FALLOS" ]; then
  echo "arrancando"
  echo "terminate called after throwing an instance of 'com::sun::star::lang::WrappedTargetRuntimeException'"
  exit 134
fi
while [ $# -gt 0 ]; do
  case "$1" in --outdir) out="$2"; shift;; --convert-to) ext="${2%%:*}"; shift;; *) in="$1";; esac
  shift
done
base=$(basename "$in"); base="${base%.*}"
cp "$in" "$out/$base.$ext"
)";

// SetUp puts the shell script in the place of soffice through VALMO_SOFFICE, and VALMO_FAKE_DIR
// tells the script where to keep its run counter and its list of profiles. Each test has its own
// temporary directory, so the counter starts at 0 every time.
class ConversionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString input, outDir;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString prog = dir.filePath("soffice");
        QFile f(prog);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kFalso);
        // Closing flushes the script to disk, and Linux refuses to run a program file that is
        // still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VALMO_SOFFICE", prog.toLocal8Bit());
        qputenv("VALMO_FAKE_DIR", dir.path().toLocal8Bit());
        input = dir.filePath("carta.txt");
        QFile in(input);
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        // The script only copies its input to the target name, so these tests check that carta.pdf
        // exists and do not look for PDF content.
        in.write("hola");
        in.close();
        outDir = dir.filePath("destino");
        QDir().mkpath(outDir);
    }
    // The environment belongs to the whole process: a variable left set here would reach the tests
    // that run afterwards.
    void TearDown() override {
        qunsetenv("VALMO_SOFFICE");
        qunsetenv("VALMO_FAKE_DIR");
        qunsetenv("VALMO_FAKE_FALLOS");
    }
    // One entry per run, in run order, because the script appends what follows the equals sign of
    // -env:UserInstallation. No file means that no run was given a profile, and gives an empty
    // list.
    QStringList Perfiles() {
        QFile f(dir.filePath("perfiles"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(ConversionTest, OneFailureIsRetriedOnAFreshProfile) {
    // The first run reads 0 from the counter, 0 is less than 1, and it exits with 134; the second
    // reads 1 and copies the file.
    qputenv("VALMO_FAKE_FALLOS", "1");
    QString error;
    const QString out = ConvertWithOffice(input, "pdf", outDir, &error);
    EXPECT_EQ(out, outDir + "/carta.pdf") << error.toStdString();
    EXPECT_TRUE(QFileInfo(out).isFile());
    const QStringList perfiles = Perfiles();
    ASSERT_EQ(perfiles.size(), 2);
    EXPECT_NE(perfiles[0], perfiles[1]);
}

TEST_F(ConversionTest, TwoFailuresGiveTheMessageAndNoTarget) {
    // Runs that read 0 and 1 both fail. A third would read 2 and succeed, so the empty result also
    // shows that there is no second retry.
    qputenv("VALMO_FAKE_FALLOS", "2");
    QString error;
    EXPECT_TRUE(ConvertWithOffice(input, "pdf", outDir, &error).isEmpty());
    EXPECT_TRUE(error.startsWith("LibreOffice no pudo convertir el archivo " + input))
        << error.toStdString();
    // 134 is the script's exit code, and the exception name comes from the last line it prints
    // before exiting.
    EXPECT_TRUE(error.contains("134")) << error.toStdString();
    EXPECT_TRUE(error.contains("WrappedTargetRuntimeException")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outDir + "/carta.pdf"));
    EXPECT_EQ(QDir(outDir).entryList(QDir::Files).size(), 0);
    EXPECT_EQ(Perfiles().size(), 2);
}

TEST_F(ConversionTest, MissingProgramOrInputIsSaid) {
    QString error;
    EXPECT_TRUE(ConvertWithOffice(dir.filePath("no-esta.txt"), "pdf", outDir, &error).isEmpty());
    EXPECT_TRUE(error.contains("no-esta.txt")) << error.toStdString();
    // The input exists again here, so the program path is the only thing that can fail.
    qputenv("VALMO_SOFFICE", dir.filePath("no-hay-soffice").toLocal8Bit());
    EXPECT_TRUE(ConvertWithOffice(input, "pdf", outDir, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(outDir + "/carta.pdf"));
}

// Real LibreOffice, eight conversions at once from cold profiles.
TEST(ConversionOffice, EightAtOnce) {
    if (valmo::office::ProgramaOffice().isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    std::vector<std::future<std::pair<QString, QString>>> runs;
    for (int i = 0; i < 8; ++i) {
        const QString in = dir.filePath(QStringLiteral("texto%1.txt").arg(i));
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("Conversión número %1\n").arg(i).toUtf8());
        f.close();
        // The path is captured by value because it dies with the iteration. dir is captured by
        // reference, which holds because runs is declared after it: the futures are destroyed
        // first, and those from std::async wait for their task.
        runs.push_back(std::async(std::launch::async, [in, &dir] {
            QString error;
            QString out = ConvertWithOffice(in, "pdf", dir.path(), &error);
            return std::make_pair(out, error);
        }));
    }
    for (int i = 0; i < 8; ++i) {
        // get() waits for that run, so results are matched by index and not by the order in which
        // they finish.
        const auto [out, error] = runs[size_t(i)].get();
        EXPECT_EQ(out, dir.filePath(QStringLiteral("texto%1.pdf").arg(i))) << error.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(5) == "%PDF-");
    }
}
