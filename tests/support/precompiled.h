// Headers nearly every test program includes, parsed once for all of them (see app/precompiled.h).
#pragma once

#include "app/precompiled.h"

#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
