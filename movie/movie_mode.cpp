// Movie mode.
#include "movie/movie_mode.h"

int MovieMode;
