#pragma once

#include "Unit1.h"

#include <string>
#include <vector>

namespace crossfade {

// One picture to choose without the dialog: which picker, and the file's path as the bytes
// the file system names it by (from argv or a dropped URL, never through a QString).
struct PictureChoice {
    TForm1::Picker picker;
    std::string path;
};

// The first file for picture 1, the second (if any) for picture 2; more are not taken.
std::vector<PictureChoice> InPickerOrder(const std::vector<std::string>& paths);

// Chooses the pictures in order, each as a handler of its own (see Guarded), as the two
// picker buttons pressed one after the other would: a file that fails shows its message, and
// the next one is still chosen.
void ChoosePictures(TForm1& form, const std::vector<PictureChoice>& choices);

// The same, from the message loop, once it takes its next messages: after the window is up,
// or after the drop event that brought the files has returned; during a run, between two
// frames, where a pick lands too. Nothing happens if the window is gone by then.
void ChoosePicturesSoon(TForm1& form, std::vector<PictureChoice> choices);

}  // namespace crossfade
