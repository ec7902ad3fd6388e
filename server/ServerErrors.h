// SPDX-License-Identifier: GPL-2.0-or-later
// ServerErrors: the error codes the stand-in's servers answer with ("<code> <trid>").
#pragma once

// Each value is the number written as the code in a "<code> <trid>" error line. NoError is zero,
// so the Store methods that return an int code, such as rename and setPrivacy, return 0 on
// success.
enum ServerError : int {
    NoError = 0,
    SyntaxError = 200,
    InvalidParameter = 201,
    NoSuchAccount = 205,
    AlreadySignedIn = 207,
    InvalidAddress = 208,
    InvalidName = 209,
    ListFull = 210,
    AlreadyOnList = 215,
    NotOnList = 216,
    NotAccepting = 217,
    AlreadyInMode = 218,
    OppositeList = 219,
    InvalidGroup = 224,
    NotInGroup = 225,
    SwitchboardFailed = 280,
    InternalError = 500,
    WrongChallengeAnswer = 540,
    BadClientVersion = 710,
    NotExpectedNow = 715,
    TooFast = 800,
    AuthenticationFailed = 911,
    OfflineOrHidden = 913,
};
