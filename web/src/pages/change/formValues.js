// What the change page's operation forms share: each edits the values object
// it is given (v-model) and hands back a whole new one on every change.
import { computed } from 'vue'
import { emptyVideoData } from '../../lib/videoData.js'

/** update(values): emits the form's values with these changed. */
export function formUpdater(props, emit) {
  return (values) => emit('update:modelValue', { ...props.modelValue, ...values })
}

/** The shown video's properties, empty ones while it has none. */
export function videoDataOf(props) {
  return computed(() => props.video.data ?? emptyVideoData())
}
