#pragma once
// Shared test fixtures: every test runs against its own temporary base folder, so that no test
// touches a real data folder or another test's file.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace qd::test {

// Points QUOTEDESK_BASE_DIR at a fresh temporary folder for its lifetime and restores the
// previous value afterwards.
class TempBaseDir {
public:
    TempBaseDir();
    ~TempBaseDir();
    TempBaseDir(const TempBaseDir&) = delete;
    TempBaseDir& operator=(const TempBaseDir&) = delete;

    QString path() const { return dir_->path(); }
    QString file(const QString& name) const { return dir_->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray previous_;
    bool had_previous_ = false;
};

// Writes `content` to `path`, creating parent folders; returns whether it worked.
bool write_file(const QString& path, const QByteArray& content);
QByteArray read_file(const QString& path);

// On the offscreen platform: one screen of `width` by `height` logical pixels at 96 dpi, for the
// application made after this call; its description is written into `folder`.
void use_offscreen_screen(const QString& folder, int width, int height);

// Generated pages ask no web-font or icon service, whatever the developer's environment says.
void keep_pages_offline();

} // namespace qd::test
