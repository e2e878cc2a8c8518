// The folders of src/ form layers: a file may include headers of its own folder and of lower
// layers only, and no two folders may need each other, so that the core stays free of widgets
// and each layer can be built and tested on what lies below it.
#include <QDir>
#include <algorithm>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Lower numbers lie lower. "src" is the folder's top level (records, text, figures, pricing…),
// "main" the program's entry point beside it. A new folder must be given its place here.
const QMap<QString, int> LAYERS = {
    {u"src"_s, 0},         {u"db"_s, 1},       {u"ocr"_s, 1},         {u"platform"_s, 1},
    {u"documents"_s, 2},   {u"export"_s, 2},   {u"purchases"_s, 2},   {u"maintenance"_s, 2},
    {u"editing"_s, 2},     {u"pages"_s, 3},    {u"gui"_s, 4},         {u"main"_s, 5},
};

struct Edge {
    QString from;
    QString to;
    QString file;    // relative to the tree's root
    QString include; // as written
};

// "db" for src/db/quote_store.cpp, "src" for src/text.h, "main" for main.cpp.
QString folder_of(const QString& relative_path) {
    if (!relative_path.startsWith(u"src/"_s))
        return u"main"_s;
    const QStringList parts = relative_path.split(u'/');
    return parts.size() > 2 ? parts.at(1) : u"src"_s;
}

// Every include between two folders of the tree under `root` (its src/ and main.cpp). Only
// includes that name a file of src/ count: system and Qt headers are not layers.
QList<Edge> folder_edges(const QString& root, QSet<QString>* folders) {
    static const QRegularExpression include_line(uR"re(^\s*#\s*include\s*"([^"]+)")re"_s);
    const QDir base(root);
    QStringList files;
    QDirIterator it(base.filePath(u"src"_s), {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    if (base.exists(u"main.cpp"_s))
        files << u"main.cpp"_s;

    QList<Edge> edges;
    for (const QString& file : files) {
        const QString from = folder_of(file);
        folders->insert(from);
        QFile source(base.filePath(file));
        if (!source.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(source.readAll()).split(u'\n')) {
            const QRegularExpressionMatch match = include_line.match(line);
            if (!match.hasMatch())
                continue;
            const QString include = match.captured(1);
            if (!QFileInfo::exists(base.filePath(u"src/"_s + include)))
                continue;
            const QString to = folder_of(u"src/"_s + include);
            if (to != from)
                edges.append({from, to, file, include});
        }
    }
    return edges;
}

// Folders that reach each other through includes, each group as "a → b → … → a".
QStringList folder_cycles(const QList<Edge>& edges) {
    QMap<QString, QSet<QString>> next;
    for (const Edge& edge : edges)
        next[edge.from].insert(edge.to);
    const auto path_between = [&](const QString& start, const QString& goal) -> QStringList {
        // Breadth first, so that the cycle shown is a shortest one.
        QMap<QString, QString> came_from;
        QList<QString> queue{start};
        came_from.insert(start, QString());
        while (!queue.isEmpty()) {
            const QString at = queue.takeFirst();
            for (const QString& to : next.value(at)) {
                if (to == goal) {
                    QStringList path{goal};
                    for (QString step = at; !step.isEmpty(); step = came_from.value(step))
                        path.prepend(step);
                    return path;
                }
                if (!came_from.contains(to)) {
                    came_from.insert(to, at);
                    queue.append(to);
                }
            }
        }
        return {};
    };
    QStringList cycles;
    QSet<QString> seen;
    for (auto it = next.cbegin(); it != next.cend(); ++it) {
        if (seen.contains(it.key()))
            continue;
        const QStringList cycle = path_between(it.key(), it.key());
        if (cycle.isEmpty())
            continue;
        for (const QString& folder : cycle)
            seen.insert(folder);
        cycles << cycle.join(u" → "_s);
    }
    return cycles;
}

// Every breach of the layers in the tree under `root`, as a sentence naming the file.
QStringList layering_faults(const QString& root) {
    QSet<QString> folders;
    const QList<Edge> edges = folder_edges(root, &folders);
    QStringList faults;
    QStringList sorted_folders(folders.cbegin(), folders.cend());
    sorted_folders.sort();
    for (const QString& folder : sorted_folders)
        if (!LAYERS.contains(folder))
            faults << u"src/%1 has no layer: give it its place in LAYERS"_s.arg(folder);
    for (const Edge& edge : edges) {
        if (!LAYERS.contains(edge.from) || !LAYERS.contains(edge.to))
            continue;
        if (LAYERS.value(edge.to) > LAYERS.value(edge.from))
            faults << u"%1 includes \"%2\": %3 lies below %4"_s.arg(edge.file, edge.include, edge.from, edge.to);
    }
    for (const QString& cycle : folder_cycles(edges))
        faults << u"folders include each other: "_s + cycle;
    return faults;
}

void write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

} // namespace

class TestLayering : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void the_source_tree_keeps_its_layers() {
        const QStringList faults = layering_faults(QStringLiteral(QUOTEDESK_SOURCE_DIR));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // The check read the real tree: the window does include the core.
        QSet<QString> folders;
        const QList<Edge> edges = folder_edges(QStringLiteral(QUOTEDESK_SOURCE_DIR), &folders);
        QVERIFY(std::any_of(edges.cbegin(), edges.cend(),
                            [](const Edge& edge) { return edge.from == u"gui" && edge.to == u"db"; }));
    }

    void breaches_are_named_data() {
        QTest::addColumn<QStringList>("files"); // path=include pairs; an empty include writes none
        QTest::addColumn<QString>("fault");     // empty: no fault
        QTest::newRow("downward") << QStringList{u"src/gui/w.cpp=db/store.h"_s, u"src/db/store.h="_s} << QString();
        QTest::newRow("own folder") << QStringList{u"src/db/a.cpp=db/b.h"_s, u"src/db/b.h="_s} << QString();
        QTest::newRow("commented out")
            << QStringList{u"src/db/a.cpp=//gui/w.h"_s, u"src/gui/w.h="_s} << QString();
        QTest::newRow("not a file of src") << QStringList{u"src/db/a.cpp=gui/none.h"_s} << QString();
        QTest::newRow("store includes a page")
            << QStringList{u"src/db/store.cpp=pages/list.h"_s, u"src/pages/list.h="_s}
            << u"src/db/store.cpp includes \"pages/list.h\": db lies below pages"_s;
        QTest::newRow("core includes the window")
            << QStringList{u"src/text.cpp=gui/main_window.h"_s, u"src/gui/main_window.h="_s}
            << u"src/text.cpp includes \"gui/main_window.h\": src lies below gui"_s;
        QTest::newRow("figures include a store")
            << QStringList{u"src/figures.h=db/master_store.h"_s, u"src/db/master_store.h="_s}
            << u"src/figures.h includes \"db/master_store.h\": src lies below db"_s;
        QTest::newRow("cycle within one layer")
            << QStringList{u"src/export/a.cpp=documents/b.h"_s, u"src/documents/b.cpp=export/a.h"_s,
                           u"src/documents/b.h="_s, u"src/export/a.h="_s}
            << u"folders include each other: documents → export → documents"_s;
        QTest::newRow("new folder") << QStringList{u"src/reports/r.cpp="_s}
                                    << u"src/reports has no layer: give it its place in LAYERS"_s;
    }
    void breaches_are_named() {
        QFETCH(QStringList, files);
        QFETCH(QString, fault);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        for (const QString& entry : files) {
            const QString path = entry.section(u'=', 0, 0);
            const QString include = entry.section(u'=', 1);
            QByteArray text = "// a file\n";
            if (include.startsWith(u"//"_s))
                text += "// #include \"" + include.mid(2).toUtf8() + "\"\n";
            else if (!include.isEmpty())
                text += "#include \"" + include.toUtf8() + "\"\n#include <QString>\n";
            write_file(tree.filePath(path), text);
        }
        const QStringList faults = layering_faults(tree.path());
        if (fault.isEmpty())
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        else
            QCOMPARE(faults, QStringList{fault});
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
