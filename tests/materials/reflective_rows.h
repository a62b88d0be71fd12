// Parameter tables as the plug-in manager sees them: a check of a table's rows, and the rows of the
// reflective BRDFs (0-13 the reflective block, 14-28 the glossy block, 29-32 the anisotropic block).
#pragma once

#include <gtest/gtest.h>

#include <iterator>

#include "sdk/interfaces/parameters.h"

namespace NyraMaterialTest {

// Checks that a parameter list declares exactly an expected run of rows, in order, and holds the
// rows the reflective BRDFs share. A caller says through a block constant how many leading rows
// its type declares; expectReflectiveRows hands the table and that length to expectParamRows,
// which takes other tables too. A row that leaves its count out expects -1.
struct ParamRow {
  const char* name;
  int type;
  const char* description;  // null: none
  int count = -1;           // 0 for a list
};

// Order is part of the expectation: row k is compared with declaration k, and each block extends
// the one before it. A row inserted in the middle shifts the boundaries, so 14 and 29 below must
// move with it.
inline const ParamRow kReflectiveRows[] = {
    {"color", NUtils::paramtype_color, nullptr},
    {"color_tex", NUtils::paramtype_texture, nullptr},
    {"color_tex_mult", NUtils::paramtype_float, nullptr},
    {"transparency", NUtils::paramtype_color, nullptr},
    {"transparency_tex", NUtils::paramtype_texture, nullptr},
    {"transparency_tex_mult", NUtils::paramtype_float, nullptr},
    {"cutoff", NUtils::paramtype_float, nullptr},
    {"back_side", NUtils::paramtype_bool, nullptr},
    {"trace_reflections", NUtils::paramtype_bool, nullptr},
    {"trace_depth", NUtils::paramtype_int, "The maximum reflection depth (-1 is controlled by the global options)"},
    {"reflect_exit_color", NUtils::paramtype_texture, "The color to use when the maximum depth is reached"},
    {"reflect_dim_distance", NUtils::paramtype_float, "How much to dim reflection as length of rays increases"},
    {"reflect_dim_distance_on", NUtils::paramtype_bool, "True to enable dim distance"},
    {"reflect_dim_distance_falloff", NUtils::paramtype_float, "Fall off for the dim distance"},
    {"hilightGlossiness", NUtils::paramtype_float, nullptr},
    {"hilightGlossiness_tex", NUtils::paramtype_texture_float, nullptr},
    {"hilightGlossiness_tex_mult", NUtils::paramtype_float, nullptr},
    {"reflectionGlossiness", NUtils::paramtype_float, nullptr},
    {"reflectionGlossiness_tex", NUtils::paramtype_texture_float, nullptr},
    {"reflectionGlossiness_tex_mult", NUtils::paramtype_float, nullptr},
    {"subdivs", NUtils::paramtype_int, nullptr},
    {"glossyAsGI", NUtils::paramtype_int,
     "Determines if the glossy rays are treated by Nyra as GI rays: 0 - never; 1 - only for rays that are already "
     "marked as GI rays; 2 - always"},
    {"soften_edge", NUtils::paramtype_float, "Soften edge of the BRDF at light/shadow transition"},
    {"interpolation_on", NUtils::paramtype_int, nullptr},
    {"imap_min_rate", NUtils::paramtype_int, nullptr},
    {"imap_max_rate", NUtils::paramtype_int, nullptr},
    {"imap_color_thresh", NUtils::paramtype_float, nullptr},
    {"imap_norm_thresh", NUtils::paramtype_float, nullptr},
    {"imap_samples", NUtils::paramtype_int, nullptr},
    {"anisotropy", NUtils::paramtype_texture_float, "Reflection anisotropy in the range (-1, 1)"},
    {"anisotropy_uvwgen", NUtils::paramtype_object, nullptr},
    {"anisotropy_rotation", NUtils::paramtype_texture_float, "Anisotropy rotation in the range [0, 1]"},
    {"fix_dark_edges", NUtils::paramtype_bool,
     "true to fix dark edges with glossy reflections; only set this to false for compatibility with older versions"},
};
// Lengths from the first row, not sizes of single blocks: 14 takes rows 0-13, 29 takes rows 0-28,
// and the last takes the whole table, now 33 rows. Only the last follows the table by itself.
constexpr int kReflectiveBlock = 14, kGlossyBlock = 29, kAnisoBlock = int(std::size(kReflectiveRows));

// Expects desc to declare exactly the given rows, single values without hints.
inline void expectParamRows(const NUtils::NyraParameterListDesc& desc, const ParamRow* rows, int count) {
  // A mismatch returns from this function, so the loop never asks for a declaration past the end;
  // the calling test itself goes on.
  ASSERT_EQ(desc.getParamCount(), count);
  for (int k = 0; k < count; ++k) {
    const NUtils::NyraParamDecl& d = desc.getParamDecl(k);
    const ParamRow& row = rows[k];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(d.name, row.name);
    EXPECT_EQ(d.type, row.type);
    EXPECT_EQ(d.count, row.count);
    EXPECT_FALSE(d.hasHints);
    // Presence is compared for every row, so a description where the row has null fails too; the
    // text is compared only when there is one to expect.
    EXPECT_EQ(d.hasDescription, row.description != nullptr);
    if (row.description) {
      EXPECT_EQ(d.description, row.description);
    }
  }
}

// Expects desc to declare the first `count` reflective rows.
inline void expectReflectiveRows(const NUtils::NyraParameterListDesc& desc, int count) {
  // count must not exceed kAnisoBlock, as the callee indexes the rows without knowing where the
  // table ends.
  expectParamRows(desc, kReflectiveRows, count);
}

}  // namespace NyraMaterialTest
