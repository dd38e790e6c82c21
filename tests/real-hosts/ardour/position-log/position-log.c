/* A pass-through LV2 for looking at the transport a host sends: every block appends one line to the
   file KAVREL_POSITION_LOG names, with the block's sample count and, for each time:Position object
   in the block's input, the fields it carries ("-" for a field it leaves out). It copies its two
   inputs to its two outputs. A test tool: it writes from the audio thread. */

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Logs, through one stdio stream per plugin instance, what the host passes to each call. The host
   finds the descriptor at the end and creates an instance, which maps the URIs it needs to the
   host's integer URIDs; later atoms are recognised by comparing those integers. Ports are then
   connected, activation restarts the frame count, and each block passes the audio through and
   writes its line. Text gathers in the stream's buffer until it fills or the instance is cleaned
   up. */
#define POSITION_LOG_URI "urn:sarvik:kavrel-tests:position-log"

/* Port indices, which must agree with those in the plugin's Turtle description. Left and right
   stay adjacent, since run() reaches the right channel as inLeft + 1 and outLeft + 1. */
enum
{
    inLeft,
    inRight,
    outLeft,
    outRight,
    control,
    numPorts
};

/* Shared index into fieldNames, fieldUris, the mapped URIDs and printPosition's values: a new
   field goes at the same place in both tables, before numFields. */
enum
{
    frame,
    speed,
    bar,
    barBeat,
    beat,
    beatUnit,
    beatsPerBar,
    beatsPerMinute,
    numFields
};

static const char* const fieldNames[numFields] = { "frame", "speed",    "bar",         "barBeat",
                                                   "beat",  "beatUnit", "beatsPerBar", "beatsPerMinute" };
static const char* const fieldUris[numFields] = { LV2_TIME__frame,       LV2_TIME__speed,         LV2_TIME__bar,
                                                  LV2_TIME__barBeat,     LV2_TIME__beat,          LV2_TIME__beatUnit,
                                                  LV2_TIME__beatsPerBar, LV2_TIME__beatsPerMinute };

typedef struct
{
    void* ports[numPorts];
    FILE* log;
    unsigned long long framesRun;
    LV2_URID atomObject, atomBlank, atomInt, atomLong, atomFloat, atomDouble, position;
    LV2_URID fields[numFields];
} PositionLog;

static LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundle,
                               const LV2_Feature* const* features)
{
    (void) descriptor;
    (void) bundle;
    const LV2_URID_Map* map = NULL;

    for (int i = 0; features[i] != NULL; ++i)
        if (strcmp (features[i]->URI, LV2_URID__map) == 0)
            map = (const LV2_URID_Map*) features[i]->data;

    const char* path = getenv ("KAVREL_POSITION_LOG");

    if (map == NULL || path == NULL)
        return NULL;

    /* Zeroed memory leaves every port NULL until the host connects it, which run() checks for. */
    PositionLog* self = calloc (1, sizeof (PositionLog));

    /* Append mode keeps what earlier instances wrote. If the allocation failed, the file is not
       opened, and free (NULL) does nothing. */
    if (self == NULL || (self->log = fopen (path, "a")) == NULL)
    {
        free (self);
        return NULL;
    }

    self->atomObject = map->map (map->handle, LV2_ATOM__Object);
    self->atomBlank = map->map (map->handle, LV2_ATOM__Blank);
    self->atomInt = map->map (map->handle, LV2_ATOM__Int);
    self->atomLong = map->map (map->handle, LV2_ATOM__Long);
    self->atomFloat = map->map (map->handle, LV2_ATOM__Float);
    self->atomDouble = map->map (map->handle, LV2_ATOM__Double);
    self->position = map->map (map->handle, LV2_TIME__Position);

    for (int f = 0; f < numFields; ++f)
        self->fields[f] = map->map (map->handle, fieldUris[f]);

    fprintf (self->log, "instantiate rate=%.1f", rate);

    for (int i = 0; features[i] != NULL; ++i)
        fprintf (self->log, " %s", features[i]->URI);

    fprintf (self->log, "\n");
    /* Flushed here so that the instantiate line can be read while the plugin is still loaded;
       later lines wait in the buffer. */
    fflush (self->log);
    return self;
}

static void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (port < numPorts)
        ((PositionLog*) instance)->ports[port] = data;
}

static void activate (LV2_Handle instance)
{
    PositionLog* self = instance;
    self->framesRun = 0;
    fprintf (self->log, "activate\n");
}

/* URIDs are known only at run time, so the type is found by comparison, not a switch. Nine and
   seventeen significant digits are enough to read a float and a double back exactly; a type not
   mapped here prints "?". */
static void printValue (const PositionLog* self, const LV2_Atom* atom)
{
    const void* body = LV2_ATOM_BODY_CONST (atom);

    if (atom->type == self->atomInt)
        fprintf (self->log, "%d", *(const int32_t*) body);
    else if (atom->type == self->atomLong)
        fprintf (self->log, "%lld", (long long) *(const int64_t*) body);
    else if (atom->type == self->atomFloat)
        fprintf (self->log, "%.9g", (double) *(const float*) body);
    else if (atom->type == self->atomDouble)
        fprintf (self->log, "%.17g", *(const double*) body);
    else
        fprintf (self->log, "?");
}

static void printPosition (const PositionLog* self, const LV2_Atom_Event* event)
{
    const LV2_Atom_Object* object = (const LV2_Atom_Object*) &event->body;
    /* Collected first and printed afterwards, so the columns keep the enum's order whatever order
       the host wrote the properties in. The pointers lead into the host's buffer and hold only
       during this block; of a repeated key, the last wins. */
    const LV2_Atom* values[numFields] = { NULL };

    LV2_ATOM_OBJECT_FOREACH (object, property)
    {
        for (int f = 0; f < numFields; ++f)
            if (property->key == self->fields[f])
                values[f] = &property->value;
    }

    fprintf (self->log, " | offset=%lld", (long long) event->time.frames);

    for (int f = 0; f < numFields; ++f)
    {
        fprintf (self->log, " %s=", fieldNames[f]);

        if (values[f] != NULL)
            printValue (self, values[f]);
        else
            fprintf (self->log, "-");
    }
}

static void run (LV2_Handle instance, uint32_t numFrames)
{
    PositionLog* self = instance;

    for (int channel = 0; channel < 2; ++channel)
    {
        const float* in = self->ports[inLeft + channel];
        float* out = self->ports[outLeft + channel];

        /* A host may run the plugin in place, where there is nothing to copy; memmove also allows
           buffers that partly overlap. */
        if (in != NULL && out != NULL && in != out)
            memmove (out, in, numFrames * sizeof (float));
    }

    /* Printed before the block is added: after activation, blocks of 256 and 1024 frames log
       since=0, then since=256. */
    fprintf (self->log, "run since=%llu samples=%u", self->framesRun, numFrames);
    self->framesRun += numFrames;
    const LV2_Atom_Sequence* sequence = self->ports[control];

    if (sequence != NULL)
    {
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            const LV2_URID type = event->body.type;

            /* The object's otype is read only once the type shows that the atom is an object.
               Blank is the older, deprecated form with the same layout. */
            if ((type == self->atomObject || type == self->atomBlank)
                && ((const LV2_Atom_Object*) &event->body)->body.otype == self->position)
                printPosition (self, event);
        }
    }

    fprintf (self->log, "\n");
}

static void cleanup (LV2_Handle instance)
{
    PositionLog* self = instance;
    /* Closing the stream writes out the lines still buffered. */
    fclose (self->log);
    free (self);
}

static const LV2_Descriptor descriptor = { POSITION_LOG_URI, instantiate, connectPort, activate, run, NULL,
                                           cleanup,          NULL };

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index) { return index == 0 ? &descriptor : NULL; }
