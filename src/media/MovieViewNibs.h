#pragma once

// The movie player's two interface files, "MVLCMovieView_iPad" and "MVLCMovieView_iPhone", as
// builders in the nib registry: the movie surface over the whole screen, the top bar (Done, the
// position slider, the remaining time) under the status-bar strip, the control panel at the
// bottom, and the picture-adjustment panel, with every outlet of the player connected and its
// buttons tagged for the console. The layout is this app's own. Main thread.

namespace tavrin {

// Registers both builders (again: replaces them).
void registerMovieViewNibs();

}  // namespace tavrin
