// What samplegen makes, one function a kind of file; each writes its files
// into the folder it is given and returns false (having said why) when one
// cannot be written.
#pragma once

#include <string>
#include <vector>

constexpr double Pi = 3.14159265358979323846;

// The system folder's images: the frame sheets (FrameN.Mrl with their
// highlight sheets) and the system sprite sheet (System.Mrl).
bool FrameSheets(const std::string& dir);
bool SystemSheet(const std::string& dir);
// The backgrounds and the gallery's pictures, some as plain files of the
// BMP folder (plain) and some for its pack archive (packed); the characters.
bool Backgrounds(const std::string& plain, const std::string& packed);
bool Characters(const std::string& plain);

// The sounds: music tracks, sound effects and voices.
bool Music(const std::string& dir);
bool Effects(const std::string& dir);
bool Voices(const std::string& dir);
// The sample rate of every sound, and a soft plucked note (sine with a little
// second harmonic, quick attack, exponential decay) added into a track.
constexpr int Rate = 22050;
double NoteHz(int semitone);
void AddNote(std::vector<double>& track, double start, double length, double hz, double level);

// The opening movie (Opening.avi) and the movie fuzz target's tiny movies.
bool OpeningMovie(const std::string& dir);
bool MovieSeeds(const std::string& dir);
