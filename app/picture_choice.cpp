/*
 * Maps paths to the two pickers by position and applies the picks to the form, either at once or
 * through Qt's event loop.
 */
#include "picture_choice.h"

#include "application.h"

#include <QTimer>

#include <utility>

namespace crossfade {

std::vector<PictureChoice> InPickerOrder(const std::vector<std::string>& paths)
{
    std::vector<PictureChoice> choices;
    if (!paths.empty())
        choices.push_back({TForm1::Picker::Picture1, paths[0]});
    if (paths.size() >= 2)
        choices.push_back({TForm1::Picker::Picture2, paths[1]});
    return choices;
}

void ChoosePictures(TForm1& form, const std::vector<PictureChoice>& choices)
{
    for (const PictureChoice& choice : choices)
        Guarded([&] { form.ChoosePicture(choice.picker, choice.path); })();
}

void ChoosePicturesSoon(TForm1& form, std::vector<PictureChoice> choices)
{
    if (choices.empty())
        return;
    // With the form as context object, Qt drops the call if the form is destroyed first, so the
    // captured reference never dangles.
    QTimer::singleShot(0, &form, [&form, choices = std::move(choices)] { ChoosePictures(form, choices); });
}

}  // namespace crossfade
