/*
 * Defines the ViewportOutput destructor here, after the full VideoFrame definition is included.
 */
#include "viewer/ViewportOutput.h"

#include "media/frames/VideoFrame.h"

ViewportOutput::~ViewportOutput() = default;
