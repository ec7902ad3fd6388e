# SPDX-License-Identifier: GPL-2.0-or-later
# Run by cpack before it packs: a package from a source build would carry the build CA's
# certificate in the client and the build's certificate paths in the stand-in.
if(NOT CPACK_TANDRIL_PACKAGE_BUILD)
    message(FATAL_ERROR "This build trusts the build CA: make the package from a build "
        "configured with -DTANDRIL_PACKAGE=ON (scripts/package.sh).")
endif()
