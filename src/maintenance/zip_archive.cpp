#include "maintenance/zip_archive.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <zip.h>

#include <algorithm>
#include <cstdint>

namespace qd {

namespace {

constexpr qint64 CHUNK_SIZE = 64 * 1024;
constexpr zip_uint32_t DEFLATE_LEVEL = 6;

// libzip takes UTF-8 file names on Windows and the local encoding elsewhere.
QByteArray path_bytes(const QString& path) {
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

QString error_text(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

QString code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = error_text(&error);
    zip_error_fini(&error);
    return text;
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// One open entry; closes itself.
struct EntryHandle {
    zip_file_t* file = nullptr;
    ~EntryHandle() {
        if (file)
            zip_fclose(file);
    }
};

} // namespace

ZipEntryDevice::ZipEntryDevice(zip_file_t* file, QString name) : file_(file), name_(std::move(name)) {
    open(QIODevice::ReadOnly);
}

ZipEntryDevice::~ZipEntryDevice() {
    zip_fclose(file_);
}

qint64 ZipEntryDevice::readData(char* data, qint64 max_size) {
    if (failed_)
        return -1;
    const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(max_size));
    if (n < 0) {
        failed_ = true;
        setErrorString(name_ + QStringLiteral(": ") + error_text(zip_file_get_error(file_)));
        return -1;
    }
    return n;
}

ZipReader::ZipReader(const QString& path) : path_(path) {
    int code = 0;
    archive_ = zip_open(path_bytes(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive_)
        throw FileError(
            QStringLiteral("ZIPファイルとして開けません: %1 (%2)").arg(shown(path), code_text(code)));
}

ZipReader::~ZipReader() {
    if (archive_)
        zip_discard(archive_);
}

qint64 ZipReader::entry_count() const {
    return zip_get_num_entries(archive_, 0);
}

QString ZipReader::entry_name(qint64 index) const {
    const char* name = zip_get_name(archive_, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    if (!name)
        fail_entry(index, error_text(zip_get_error(archive_)));
    return QString::fromUtf8(name);
}

bool ZipReader::is_folder(qint64 index) const {
    return entry_name(index).endsWith(u'/');
}

ZipReader::EntryInfo ZipReader::entry_info(qint64 index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &stat) != 0)
        fail_entry(index, error_text(zip_get_error(archive_)));
    EntryInfo info;
    info.name = entry_name(index);
    if (stat.valid & ZIP_STAT_COMP_SIZE)
        info.compressed_size = qint64(std::min<zip_uint64_t>(stat.comp_size, INT64_MAX));
    if (stat.valid & ZIP_STAT_SIZE)
        info.size = qint64(std::min<zip_uint64_t>(stat.size, INT64_MAX));
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, zip_uint64_t(index), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        constexpr zip_uint32_t TYPE_MASK = 0170000;
        constexpr zip_uint32_t SYMLINK = 0120000;
        info.symlink = ((attributes >> 16) & TYPE_MASK) == SYMLINK;
    }
    return info;
}

std::optional<qint64> ZipReader::find(const QString& name) const {
    const zip_int64_t index = zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return std::nullopt;
    return index;
}

void ZipReader::fail_entry(qint64 index, const QString& what) const {
    const char* name = zip_get_name(archive_, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    const QString entry = name ? QString::fromUtf8(name) : QStringLiteral("#%1").arg(index);
    throw FileError(
        QStringLiteral("ZIPファイルの項目を読めません: %1 の %2 (%3)").arg(shown(path_), entry, what));
}

void ZipReader::read_chunks(qint64 index, const std::function<void(const char*, qint64)>& sink) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, zip_uint64_t(index), 0, &stat) != 0)
        fail_entry(index, error_text(zip_get_error(archive_)));

    EntryHandle entry{zip_fopen_index(archive_, zip_uint64_t(index), 0)};
    if (!entry.file)
        fail_entry(index, error_text(zip_get_error(archive_)));

    QByteArray buffer(CHUNK_SIZE, Qt::Uninitialized);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.file, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0)
            fail_entry(index, error_text(zip_file_get_error(entry.file)));
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        sink(buffer.constData(), n);
    }
    // libzip checks the CRC at the end of the data; the size in the directory is checked here.
    if ((stat.valid & ZIP_STAT_SIZE) && total != stat.size)
        fail_entry(index, QStringLiteral("サイズが一致しません"));
}

QByteArray ZipReader::read(qint64 index) const {
    QByteArray data;
    read_chunks(index, [&data](const char* chunk, qint64 size) { data.append(chunk, size); });
    return data;
}

std::unique_ptr<ZipEntryDevice> ZipReader::open_device(qint64 index) const {
    const QString name = entry_name(index);
    zip_file_t* file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
    if (!file)
        fail_entry(index, error_text(zip_get_error(archive_)));
    return std::make_unique<ZipEntryDevice>(file, name);
}

ZipWriter::ZipWriter(const QString& path) : path_(path) {
    int code = 0;
    archive_ = zip_open(path_bytes(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive_)
        throw FileError(
            QStringLiteral("ZIPファイルを作成できません: %1 (%2)").arg(shown(path), code_text(code)));
}

ZipWriter::ZipWriter(InMemory) : path_(QStringLiteral("(ZIP)")) {
    zip_error_t error;
    zip_error_init(&error);
    memory_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (memory_)
        archive_ = zip_open_from_source(memory_, ZIP_TRUNCATE, &error);
    if (!archive_) {
        const QString text = error_text(&error);
        zip_error_fini(&error);
        if (memory_)
            zip_source_free(memory_);
        throw FileError(QStringLiteral("ZIPファイルを作成できません (%1)").arg(text));
    }
    zip_error_fini(&error);
    // The archive's close would free the buffer with it; the bytes are read from it after.
    zip_source_keep(memory_);
}

ZipWriter::~ZipWriter() {
    if (archive_)
        zip_discard(archive_);
    if (memory_)
        zip_source_free(memory_);
}

void ZipWriter::add_source(const QString& entry_name, void* source_pointer, bool compress) {
    auto* source = static_cast<zip_source_t*>(source_pointer);
    const zip_int64_t index =
        zip_file_add(archive_, entry_name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw FileError(QStringLiteral("ZIPファイルに追加できません: %1 (%2)")
                            .arg(entry_name, error_text(zip_get_error(archive_))));
    }
    if (zip_set_file_compression(archive_, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 compress ? DEFLATE_LEVEL : 0) != 0)
        throw FileError(QStringLiteral("ZIPファイルの圧縮方式を設定できません: %1 (%2)")
                            .arg(entry_name, error_text(zip_get_error(archive_))));
}

void ZipWriter::add_file(const QString& entry_name, const QString& file_path) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(path_bytes(file_path).constData(), 0, -1, &error);
    if (!source) {
        const QString text = error_text(&error);
        zip_error_fini(&error);
        throw FileError(QStringLiteral("ファイルを読めません: %1 (%2)").arg(shown(file_path), text));
    }
    zip_error_fini(&error);
    add_source(entry_name, source, true);
}

void ZipWriter::add_data(const QString& entry_name, const QByteArray& data, bool compress) {
    kept_data_.append(data);
    const QByteArray& kept = kept_data_.constLast();
    zip_source_t* source = zip_source_buffer(archive_, kept.constData(), zip_uint64_t(kept.size()), 0);
    if (!source)
        throw FileError(QStringLiteral("ZIPファイルに追加できません: %1 (%2)")
                            .arg(entry_name, error_text(zip_get_error(archive_))));
    add_source(entry_name, source, compress);
}

void ZipWriter::commit(const std::function<void(double)>& progress, const std::function<bool()>& cancelled) {
    struct Watch {
        const std::function<void(double)>& progress;
        const std::function<bool()>& cancelled;
    } watch{progress, cancelled};
    if (progress)
        zip_register_progress_callback_with_state(
            archive_, 0.01, [](zip_t*, double done, void* state) { static_cast<Watch*>(state)->progress(done); },
            nullptr, &watch);
    if (cancelled)
        zip_register_cancel_callback_with_state(
            archive_, [](zip_t*, void* state) { return static_cast<Watch*>(state)->cancelled() ? 1 : 0; }, nullptr,
            &watch);
    const int closed = zip_close(archive_);
    // The callbacks point into this frame.
    if (closed != 0) {
        zip_register_progress_callback_with_state(archive_, 0, nullptr, nullptr, nullptr);
        zip_register_cancel_callback_with_state(archive_, nullptr, nullptr, nullptr);
    }
    if (closed != 0 && zip_error_code_zip(zip_get_error(archive_)) == ZIP_ER_CANCELLED)
        throw ArchiveCancelled();
    if (closed != 0) {
        zip_error_t* error = zip_get_error(archive_);
        const QString text = error_text(error);
        const FailureCause cause = zip_error_system_type(error) == ZIP_ET_SYS
                                       ? cause_of_errno(zip_error_code_system(error))
                                       : FailureCause::Other;
        throw FileError(QStringLiteral("ZIPファイルを書き込めません: %1 (%2)").arg(shown(path_), text), cause);
    }
    archive_ = nullptr;
    if (memory_) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(memory_, &stat) != 0 || zip_source_open(memory_) != 0)
            throw FileError(QStringLiteral("ZIPファイルを作成できません (%1)").arg(error_text(zip_source_error(memory_))));
        bytes_.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_source_read(memory_, bytes_.data(), stat.size);
        zip_source_close(memory_);
        if (read < 0 || zip_uint64_t(read) != stat.size)
            throw FileError(QStringLiteral("ZIPファイルを作成できません (%1)").arg(error_text(zip_source_error(memory_))));
    }
}

} // namespace qd
