#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace ostrel::test {

// The reference engine on a free loopback port over a fresh database, for tests that run the
// client against the real service. The executable's path comes from OSTREL_ENGINE.
class EngineProcess
{
public:
    EngineProcess() = default;
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;
    ~EngineProcess();

    [[nodiscard]] static QString executable() { return qEnvironmentVariable("OSTREL_ENGINE"); }

    // Runs one engine command against this database (e.g. "add-account", "--email", …);
    // gives its standard output, or an empty optional when it failed.
    std::optional<QString> command(const QStringList &arguments, int timeoutMs = 120000);

    // Starts `serve` (with `extra` options such as "--keepalive"); false when it did not say
    // where it listens.
    bool start(int timeoutMs = 20000, const QStringList &extra = {});
    void stop();

    [[nodiscard]] QUrl baseUrl() const { return m_base; }
    [[nodiscard]] QString database() const { return m_dir.filePath(QStringLiteral("engine.db")); }
    [[nodiscard]] QString log() const { return m_log; }

private:
    QTemporaryDir m_dir;
    QProcess m_serve;
    QUrl m_base;
    QString m_log;
};

} // namespace ostrel::test
