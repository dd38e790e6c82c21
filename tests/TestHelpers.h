#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>
