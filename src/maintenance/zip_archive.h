#pragma once
// Small owners of libzip archives for the backup and the workbook reader. Every failure
// becomes a qd::FileError carrying the archive's path and libzip's own message.
#include "errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;
typedef struct zip_source zip_source_t;

namespace qd {

// A write that the user stopped; nothing was written.
class ArchiveCancelled : public Error {
  public:
    ArchiveCancelled() : Error(QStringLiteral("ArchiveCancelled"), QStringLiteral("中止しました")) {}
};

// A sequential device over one entry. A read error, a checksum mismatch included, ends the
// stream; failed() then tells it apart from the entry's end.
class ZipEntryDevice : public QIODevice {
  public:
    ZipEntryDevice(zip_file_t* file, QString name);
    ~ZipEntryDevice() override;
    bool isSequential() const override { return true; }
    bool failed() const { return failed_; }

  protected:
    qint64 readData(char* data, qint64 max_size) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    zip_file_t* file_;
    QString name_;
    bool failed_ = false;
};

// An archive opened read-only. Opening checks the central directory against the local headers,
// so a file that is not a ZIP archive, or a truncated one, fails here already.
class ZipReader {
  public:
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const QString& path() const { return path_; }
    qint64 entry_count() const;
    // The entry's name as UTF-8 text (names without the UTF-8 flag are read as CP437, as
    // the ZIP format says).
    QString entry_name(qint64 index) const;
    // Names ending in "/" are folders.
    bool is_folder(qint64 index) const;
    // The sizes the central directory gives and whether the entry is a symbolic link (as
    // archivers on Unix store one).
    struct EntryInfo {
        QString name;
        qint64 compressed_size = 0;
        qint64 size = 0;
        bool symlink = false;
    };
    EntryInfo entry_info(qint64 index) const;
    std::optional<qint64> find(const QString& name) const;

    // Streams the whole entry to `sink` in chunks. The entry's checksum and size are checked at
    // its end, so a damaged entry throws even when every chunk could be read.
    void read_chunks(qint64 index, const std::function<void(const char* data, qint64 size)>& sink) const;
    QByteArray read(qint64 index) const;
    // The entry as a device, for readers that pull (QXmlStreamReader).
    std::unique_ptr<ZipEntryDevice> open_device(qint64 index) const;

  private:
    [[noreturn]] void fail_entry(qint64 index, const QString& what) const;

    QString path_;
    zip_t* archive_ = nullptr;
};

// An archive written from scratch, replacing any file at `path`. Nothing reaches the disk
// before commit(); libzip writes a temporary file beside the target and renames it.
class ZipWriter {
  public:
    explicit ZipWriter(const QString& path);
    // An archive made in memory, for a caller that writes the file itself: after commit() its
    // bytes are in bytes().
    struct InMemory {};
    explicit ZipWriter(InMemory);
    ~ZipWriter(); // discards the archive when commit() did not run
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Entries are deflated at level 6: the highest level costs twice the time for an archive
    // hardly smaller. A file is read at commit() time.
    void add_file(const QString& entry_name, const QString& file_path);
    void add_data(const QString& entry_name, const QByteArray& data, bool compress = true);
    // Writes the archive. `progress` (0 to 1) and `cancelled` are asked from the calling thread
    // while the entries are written; when `cancelled` says true the archive is discarded and
    // ArchiveCancelled thrown.
    void commit(const std::function<void(double)>& progress = {}, const std::function<bool()>& cancelled = {});
    const QByteArray& bytes() const { return bytes_; }

  private:
    void add_source(const QString& entry_name, void* source, bool compress);

    QString path_;
    zip_t* archive_ = nullptr;
    QList<QByteArray> kept_data_; // buffers handed to libzip must live until commit
    zip_source_t* memory_ = nullptr; // the in-memory archive's own buffer, kept past the close
    QByteArray bytes_;
};

} // namespace qd
