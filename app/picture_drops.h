#pragma once

namespace crossfade {

class TForm1;

// The window takes picture files dropped onto it as its pickers would take them:
// - one file onto a picker's button, path label or thumbnail: that picture;
// - two files, anywhere: picture 1 and picture 2, in order;
// - one file anywhere else: picture 1, or picture 2 when picture 1 is chosen and picture 2
//   is not.
// Only one or two local files that are not folders are taken; any other drag is refused.
// While files it takes are over the window, it accepts them as a copy and shows the buttons
// of the pictures a drop there would set pressed. The pictures are chosen soon after the drop
// (ChoosePicturesSoon): the program the files came from never waits for a message box, and a
// drop during a run lands between two frames, as a pick does.
//
// The window accepts drops for all its controls; a control that takes drops of its own (the
// text of the spin edit) is watched too, so that a file dropped there is a picture as well.
void AcceptPictureDrops(TForm1& form);

}  // namespace crossfade
