#include "dialogs/mes_client.h"

#include "platform/paths.h"
#include "settings/station_file.h"

#include <QProcess>
#include <QStringList>
#include <csignal>
#include <system_error>
#include <unistd.h>

MesClientSetting MesClientPath() {
    const std::filesystem::path home = platform::ProgramDir();
    const settings::StationFile station = settings::ReadStationFile(home / settings::kStationIniName);
    if (station.Unreadable())
        return {{}, station.Problem()};
    const std::string path = station.Value("MesClientPath");
    if (path.empty())
        return {home / "Pennabox.exe", {}};
    const std::filesystem::path p(path);
    return {p.is_absolute() ? p : home / p, {}};
}

MesClientRun RunMesClient(const std::filesystem::path& program, const std::string& argument,
                          const std::filesystem::path& logFile, int timeoutMs) {
    MesClientRun run;
    std::error_code ec;
    std::filesystem::remove(logFile, ec);
    QProcess client;
    client.setProgram(QString::fromStdString(program.string()));
    client.setArguments(QStringList{QString::fromLocal8Bit(argument.c_str())});
    client.setStandardOutputFile(QString::fromStdString(logFile.string()));
    client.setStandardInputFile(QProcess::nullDevice());
    // The client leads a process group of its own (set in the child before the program runs),
    // so that ending the group also ends whatever the client started.
    client.setChildProcessModifier([] { ::setpgid(0, 0); });
    client.start();
    if (!client.waitForStarted(timeoutMs)) {
        run.error = "MES client could not be started: " + program.string() + ": " + client.errorString().toStdString();
        return run;
    }
    run.started = true;
    if (!client.waitForFinished(timeoutMs)) {
        // The client is not reaped yet (it runs, or waits as a zombie), so its id still names
        // the group it leads and no other process.
        const auto group = static_cast<pid_t>(client.processId());
        if (group > 0)
            ::kill(-group, SIGKILL);
        client.kill();
        client.waitForFinished(1000);
        std::filesystem::remove(logFile, ec);
        run.error = "MES client did not end in time";
        return run;
    }
    run.finished = true;
    return run;
}
