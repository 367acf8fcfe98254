#include "announce.h"

// Nothing is shown yet: the limiter works fully without screen output.
void limiterAnnounceInit() {}

void limiterAnnounceStep(bool, LimitSetting) {}
