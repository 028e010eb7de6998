// Self-checks of the tuning table: its identity default, reading "[Tuning]" and "[Exact Tuning]" sections (blanks,
// other keys, comments, line ends), and the file-type test.
#include <boost/test/unit_test.hpp>

#include "AM_Files/AM_TuneFile.h"

// A table that has loaded nothing maps each of the 128 notes to itself.
BOOST_AUTO_TEST_CASE(AM_TuneFile_empty)
{
    AM_TuneFile tf;
    for (int i = 0; i < 128; ++i)
        BOOST_CHECK_EQUAL(tf.getTargetNote(i), (float)i);
}

// File values are hundredths of a note, so -8400 becomes -84. When both sections list a note, the
// exact one wins: -8400.009 gives -84.00009, where "[Tuning]" alone would give -84.
BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun)
{
    AM_TuneFile tf("tun", "; Created by Scala\n; 5 Tone Equal Temperament\n[Tuning]\nnote 0=-8400\nnote 1=-8160\n"
                          "; AnaMark section\n[Exact Tuning]\nnote 0=-8400.009000\nnote 1=-8160.005000\n");
    // The tolerance is in percent: 0.0001 percent of 84 is about 0.000084, just less than the
    // 0.00009 between the two sections' values, so a result taken from "[Tuning]" fails.
    BOOST_CHECK_CLOSE(tf.getTargetNote(0), -84.00009f, 0.0001);
    BOOST_CHECK_CLOSE(tf.getTargetNote(1), -81.60005f, 0.0001);
    // A note that the file does not list keeps its own number.
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_spaces)
{
    AM_TuneFile tf("tun", "; Created by Scala\n[Tuning]\nnote 0= -8400\n; AnaMark section\n[Exact Tuning]\n"
                          "note 0= -8400.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
    // Loads into the same object again. The value moves from -8400 to -8500, so a result left over
    // from the first text would show.
    tf.load("tun", "[Tuning]\nnote 0 =-8500\n; AnaMark section\n[Exact Tuning]\nnote 0 =-8500.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -85.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
    tf.load("tun", "[Tuning]\n note 0 =-8500\n; AnaMark section\n[Exact Tuning]\n note 0 =-8500.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -85.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
    // Blanks may stand before the key, around the equals sign and before the value, in both
    // sections.
    tf.load("tun", "[Tuning]\n  note 0   =    -8600\n; AnaMark section\n[Exact Tuning]\n   note 0   = -8600.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -86.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), 1.f);
}

// With no "[Exact Tuning]" section the values of "[Tuning]" are used.
BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_no_exact)
{
    AM_TuneFile tf("tun", "[Tuning]\nnote 0=-8400\nnote 1=-8160\n; AnaMark section\n");
    BOOST_CHECK_CLOSE(tf.getTargetNote(0), -84.f, 0.0001);
    BOOST_CHECK_CLOSE(tf.getTargetNote(1), -81.6f, 0.0001);
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

// The exact section also works alone, without a "[Tuning]" section before it.
BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_no_ordinary)
{
    AM_TuneFile tf("tun", "[Exact Tuning]\nnote 0=-8400.000000\nnote 1=-8160.000000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_other_keys)
{
    // Lines with other keys are skipped without ending the section, so note 1 is still read after
    // them. The commented note 1 comes last; if it were parsed, it would replace -81.6 with 9.99.
    AM_TuneFile tf("tun", "[Exact Tuning]\nfactory thing=99\nnote 0=-8400.000000\nstring between=\"lalaolo\"\n"
                          "function_between=(parameters)\n;comment inbetween\nnote 1=-8160.000000\n"
                          ";note 1=999.00000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_notes_in_comments)
{
    // Note 2 appears only in a comment. Parsing it would give 0.12 instead of the default 2.
    AM_TuneFile tf("tun", "[Exact Tuning]\nnote 0=-8400.000000\nnote 1=-8160.000000\n;note 1=999.00000\n"
                          ";note 2=12.00000\n");
    BOOST_CHECK_EQUAL(tf.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf.getTargetNote(2), 2);
}

BOOST_AUTO_TEST_CASE(AM_TuneFile_parse_tun_line_ends)
{
    AM_TuneFile tf_nl("tun", "; Created by Scala\n; 5 Tone Equal Temperament\n; AnaMark section\n[Exact Tuning]\n"
                             "note 0=-8400.000000\nnote 1=-8160.000000\n\n");
    BOOST_CHECK_EQUAL(tf_nl.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf_nl.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf_nl.getTargetNote(2), 2);
    // The same settings with CR LF line ends. The first comment is broken in two, which leaves
    // "Scala" on a line of its own, with neither a semicolon nor an equals sign; it has to be
    // ignored.
    AM_TuneFile tf_crnl("tun", "; Created by \r\nScala\r\n; 5 Tone Equal Temperament\r\n; AnaMark section\r\n"
                               "[Exact Tuning]\r\nnote 0=-8400.000000\r\nnote 1=-8160.000000\r\n\r\n");
    BOOST_CHECK_EQUAL(tf_crnl.getTargetNote(0), -84.f);
    BOOST_CHECK_EQUAL(tf_crnl.getTargetNote(1), -81.6f);
    BOOST_CHECK_EQUAL(tf_crnl.getTargetNote(2), 2);
}

// The test ignores case and accepts the extension with or without its leading dot.
BOOST_AUTO_TEST_CASE(AM_TuneFile_get_type)
{
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("tun"), true);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("TuN"), true);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported(".TuN"), true);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("msf"), false);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("MsF"), false);
    BOOST_CHECK_EQUAL(AM_TuneFile::isExtensionSupported("foo"), false);
}
