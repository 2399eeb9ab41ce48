#include "picture_choice.h"

#include "application.h"

#include <QTimer>

#include <utility>

namespace crossfade {

std::vector<PictureChoice> InPickerOrder(const QStringList& fileNames)
{
    std::vector<PictureChoice> choices;
    if (!fileNames.isEmpty())
        choices.push_back({TForm1::Picker::Picture1, fileNames[0]});
    if (fileNames.size() >= 2)
        choices.push_back({TForm1::Picker::Picture2, fileNames[1]});
    return choices;
}

void ChoosePictures(TForm1& form, const std::vector<PictureChoice>& choices)
{
    for (const PictureChoice& choice : choices)
        Guarded([&] { form.ChoosePicture(choice.picker, choice.fileName); })();
}

void ChoosePicturesSoon(TForm1& form, std::vector<PictureChoice> choices)
{
    if (choices.empty())
        return;
    QTimer::singleShot(0, &form, [&form, choices = std::move(choices)] { ChoosePictures(form, choices); });
}

}  // namespace crossfade
