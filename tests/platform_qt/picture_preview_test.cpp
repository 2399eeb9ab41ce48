#include "picture_preview.h"

#include "picture_folder.h"

#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

// Failures show texts as the user would read them. Kept to this file: QString is in no
// namespace of ours, so the printer must be where lookup finds it, and static.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace crossfade {
namespace {

using test::PictureFolder;

class PicturePreview : public ::testing::Test {
protected:
    PicturePreview()
    {
        folder.AddPicture(QStringLiteral("wide.bmp"), {300, 200}, "BMP");
        folder.AddPicture(QStringLiteral("tall.bmp"), {100, 600}, "BMP");
        folder.AddPicture(QStringLiteral("small.bmp"), {20, 10}, "BMP");
        folder.AddPicture(QStringLiteral("line.bmp"), {1000, 1}, "BMP");
        folder.AddFile(QStringLiteral("notes.txt"), QByteArray("not a picture at all"));
        // The signature of a bitmap, then nothing a reader can use.
        folder.AddFile(QStringLiteral("broken.bmp"), QByteArray("BM\x10\x00\x00\x00", 6));
        folder.AddFolder(QStringLiteral("pictures"));
    }

    PictureFolder folder;
};

enum class LoaderKind { QtReaders, Throws, ThrowsNonStandard, ReturnsNull, AnythingIsAPicture };

TPicturePreview::Loader MakeLoader(LoaderKind kind)
{
    switch (kind) {
    case LoaderKind::QtReaders:
        return [](const QString& path) { return QImageReader(path).read(); };
    case LoaderKind::Throws:
        return [](const QString&) -> QImage { throw std::runtime_error("cannot read"); };
    case LoaderKind::ThrowsNonStandard:
        return [](const QString&) -> QImage { throw 42; };
    case LoaderKind::ReturnsNull:
        return [](const QString&) { return QImage(); };
    case LoaderKind::AnythingIsAPicture:
        return [](const QString&) {
            QImage picture(5, 5, QImage::Format_RGB32);
            picture.fill(Qt::black);
            return picture;
        };
    }
    return {};
}

struct PreviewCase {
    const char* name;
    const char* file;  // in the folder; empty for nothing selected
    LoaderKind loader;
    const char* text;
    QSize shown;  // the picture as drawn; empty for none
};

TEST_F(PicturePreview, ShowsThePictureWithItsSizeOrNone)
{
    const PreviewCase cases[] = {
        {"WidePictureShrinksToTheBoxWidth", "wide.bmp", LoaderKind::QtReaders, " (300x200)", {150, 100}},
        {"TallPictureShrinksToTheBoxHeight", "tall.bmp", LoaderKind::QtReaders, " (100x600)", {25, 150}},
        {"SmallPictureKeepsItsSize", "small.bmp", LoaderKind::QtReaders, " (20x10)", {20, 10}},
        {"ThinLineStaysVisible", "line.bmp", LoaderKind::QtReaders, " (1000x1)", {150, 1}},
        {"NotAPicture", "notes.txt", LoaderKind::QtReaders, "(None)", {}},
        {"FileThatFailsToLoad", "broken.bmp", LoaderKind::QtReaders, "(None)", {}},
        // A folder or a missing file is "(None)" even for a loader that would take it.
        {"Folder", "pictures", LoaderKind::AnythingIsAPicture, "(None)", {}},
        {"MissingFile", "gone.bmp", LoaderKind::AnythingIsAPicture, "(None)", {}},
        {"NothingSelected", "", LoaderKind::AnythingIsAPicture, "(None)", {}},
        {"LoaderThrows", "wide.bmp", LoaderKind::Throws, "(None)", {}},
        {"LoaderThrowsSomethingElse", "wide.bmp", LoaderKind::ThrowsNonStandard, "(None)", {}},
        {"LoaderReturnsNoPicture", "wide.bmp", LoaderKind::ReturnsNull, "(None)", {}},
    };
    for (const PreviewCase& row : cases) {
        SCOPED_TRACE(row.name);
        TPicturePreview preview;
        // A picture shown before, so that "(None)" is seen to take its place.
        preview.ShowFile(folder.PathOf(QStringLiteral("small.bmp")));
        ASSERT_EQ(preview.Text(), QStringLiteral(" (20x10)"));

        preview.SetLoader(MakeLoader(row.loader));
        const QString file = QString::fromLatin1(row.file);
        preview.ShowFile(file.isEmpty() ? QString() : folder.PathOf(file));
        EXPECT_EQ(preview.Text(), QString::fromLatin1(row.text));
        EXPECT_EQ(preview.ShownPicture().size(), row.shown.isEmpty() ? QSize(0, 0) : row.shown);
        if (auto* text = preview.findChild<QLabel*>(QStringLiteral("PreviewText"))) {
            EXPECT_EQ(text->text(), QString::fromLatin1(row.text)) << "what the user reads";
        } else {
            ADD_FAILURE() << "no PreviewText label";
        }
    }
}

TEST_F(PicturePreview, StartsWithNone)
{
    TPicturePreview preview;
    EXPECT_EQ(preview.Text(), QStringLiteral("(None)"));
    EXPECT_TRUE(preview.ShownPicture().isNull());
}

}  // namespace
}  // namespace crossfade
