// Starting a run. The run itself (choosing the runnable jobs, the save
// options, the Git check and the run task) comes with the conversion run;
// until then a start request does nothing.

#include "conversion/conversion_view_model.h"

void ConversionViewModel::startRun()
{
}
